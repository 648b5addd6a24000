// Listen and Adopt: how a server comes by its listening socket. Internal to the server.
#pragma once

#include <string>

#include "components/base/error.h"
#include "components/http_server/server_state.h"

namespace http_server {

// Listen binds "host:port" (every interface when host is empty) and listens on the server's
// acceptor; address is how the error names it. The caller's thread, before serving starts.
base::Error Listen(ServerState& s, const std::string& host, int port, const std::string& address);

// Adopt makes the listening TCP socket listener_fd the server's acceptor; on error it closes
// the descriptor. The caller's thread, before serving starts.
base::Error Adopt(ServerState& s, int listener_fd);

// ListenerAddress gives the address of the server's listening socket as ListenAndServe writes
// one: ":PORT" for every interface. The caller's thread, before serving starts.
std::string ListenerAddress(ServerState& s);

}  // namespace http_server
