// LoopbackServer: a server of a test's own on a free loopback port.
#pragma once

#include "components/base/wait_group.h"
#include "components/http_server/server.h"

namespace http_server::testing {

// LoopbackServer serves the handler on 127.0.0.1 at a free port from its construction until
// Shutdown (or its end). Made and ended on the test's thread.
class LoopbackServer {
 public:
  explicit LoopbackServer(Handler handler, ServerOptions options = {});
  ~LoopbackServer() { Shutdown(); }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Port is the port served, or 0 when the server did not start listening in time.
  int Port() const { return port_; }
  // Shutdown shuts the server down and waits for its task; later calls do nothing.
  void Shutdown();

 private:
  int port_ = 0;
  ShutdownFunc shutdown_;
  base::WaitGroup wg_;  // last: the server's task touches the members above
};

}  // namespace http_server::testing
