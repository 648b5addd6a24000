// ListenOnLoopback: a listening socket of a test's own, as the service manager keeps one across a
// restart of the service.
#pragma once

namespace http_server::testing {

// ListenOnLoopback gives a socket listening on a free loopback port, or -1. The caller closes it
// or hands it to a server.
int ListenOnLoopback();

}  // namespace http_server::testing
