// ResponseWriter and Handler: how a handler answers a request.
#pragma once

#include <functional>
#include <string_view>

#include "components/http_server/headers.h"
#include "components/http_server/request.h"

namespace http_server {

// ResponseWriter builds the answer to one request. Header fields count only when set before
// the first WriteHeader or Write; the first WriteHeader fixes the status (later calls are
// ignored) and a Write without one means 200. Middleware may wrap a writer in its own
// implementation that forwards to the wrapped one. Used by one thread at a time.
class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  // Header gives the response's header fields to change before the status is written.
  virtual Headers& Header() = 0;
  // WriteHeader sets the status code of the answer.
  virtual void WriteHeader(int status_code) = 0;
  // Write appends data to the body.
  virtual void Write(std::string_view data) = 0;
};

// Handler answers one request. A handler that writes nothing gives 200 with an empty body.
// The server calls it first on its network thread, where it must not block (see
// Request::OnNetworkThread); OnHandlerThread wraps one that may. Called concurrently.
using Handler = std::function<void(ResponseWriter&, Request&)>;

// OnHandlerThread gives a handler that runs h on one of the server's handler threads only,
// for handlers that may block or take long.
inline Handler OnHandlerThread(Handler h) {
  return [h = std::move(h)](ResponseWriter& w, Request& r) {
    if (r.OnNetworkThread()) {
      r.ContinueOnHandlerThread();
      return;
    }
    h(w, r);
  };
}

// Middleware takes the next handler and gives a handler that wraps it.
using Middleware = std::function<Handler(Handler)>;

}  // namespace http_server
