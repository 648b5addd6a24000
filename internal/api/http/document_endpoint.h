// DocumentEndpoint: the protocol that every ingest endpoint follows around its own extraction.
#pragma once

#include <optional>
#include <source_location>
#include <utility>

#include "components/amqp_connection/connection.h"
#include "components/base/error.h"
#include "components/http_server/request.h"
#include "components/http_server/response_writer.h"
#include "internal/api/http/request_document.h"
#include "internal/api/http/response_code.h"

namespace api_http {

// DocumentEndpoint gives the handler function of the documents of type T, which answers a
// request in up to three calls. On the network thread it reads and validates the document
// (ReadDocumentOnNetworkThread answers an invalid one 204 there), takes the service call's
// arguments from it and starts the call without blocking. When the call has started, the next
// call writes its outcome. When it could not start, or the body was too large to decode on the
// network thread, the handler thread reads the document again and makes the call, blocking.
//
// arguments_of(doc, w) gives the call's arguments from a valid document, or logs why they are
// not valid, answers 204 and gives nothing. start(ctx, doc, args, done) starts the call as the
// services' Start* do; handle(ctx, doc, args) makes it as their Handle* do. loc is the
// endpoint's place in the warnings. The handler keeps no state and runs on many threads at once.
template <typename T, typename ArgumentsOf, typename Start, typename Handle>
http_server::Handler DocumentEndpoint(std::source_location loc, ArgumentsOf arguments_of,
                                      Start start, Handle handle) {
  return [=](http_server::ResponseWriter& w, http_server::Request& r) {
    if (r.OnNetworkThread()) {
      std::optional<T> doc = ReadDocumentOnNetworkThread<T>(w, r, loc);
      if (!doc) return;
      auto args = arguments_of(*doc, w);
      if (!args) return;
      StartOrContinue(r, std::move(*doc), [&](const T& d, amqp_connection::SendDone done) {
        return start(r.context, d, *args, std::move(done));
      });
      return;
    }
    if (const base::Error* outcome = OutcomeOf(r)) return WriteOutcome(*outcome, w);
    std::optional<T> doc = ReadDocument<T>(w, r, loc);
    if (!doc) return;
    auto args = arguments_of(*doc, w);
    if (!args) return;
    WriteOutcome(handle(r.context, *doc, *args), w);
  };
}

}  // namespace api_http
