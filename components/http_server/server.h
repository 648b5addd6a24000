// ListenAndServe and StartServer: run an HTTP server as a background task with a graceful
// shutdown, on a port that it binds or on a listening socket that it is handed.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "components/base/error.h"
#include "components/base/wait_group.h"
#include "components/http_server/heartbeat.h"
#include "components/http_server/response_writer.h"

namespace http_server {

// ErrServerClosed is the cause with which serving ends after a shutdown.
inline constexpr base::Sentinel ErrServerClosed{"http: Server closed"};

// kDrainGrace is how long a shutdown gives an idle keep-alive connection to bring its next
// request before the connection is closed. A client that was already sending it is answered,
// with "Connection: close". A second is many times what a request takes to arrive from a client
// that sent it as the shutdown began, even on a loaded machine, and keeps a restart short (new
// connections wait in the listener's queue meanwhile); it runs within
// ServerOptions::shutdown_timeout.
inline constexpr auto kDrainGrace = std::chrono::seconds(1);

// ShutdownFunc stops a server gracefully; call it once. It stops accepting (the server's
// descriptor of its listening socket is closed, the socket is never shut down, so that
// connections queued on a duplicate of it wait for a later server), answers every request it
// has begun to read with "Connection: close", gives each idle keep-alive connection kDrainGrace
// to bring its next request, answered likewise, and closes the connections; it waits for that
// at most ServerOptions::shutdown_timeout, then cuts off what is left.
using ShutdownFunc = std::function<void()>;

// DefaultNetworkThreads is two, or one on a machine with a single processor.
size_t DefaultNetworkThreads();

// ServerOptions are the limits of a server; the defaults are the service's.
struct ServerOptions {
  // read_header_timeout bounds the time from a request's first byte until its headers are read.
  std::chrono::steady_clock::duration read_header_timeout = std::chrono::seconds(10);
  // read_body_timeout bounds the time from the start of reading a request's body until all of
  // it is read, so that a body that stalls gives its memory back; a body of which nothing
  // arrives for kBodyStallLimit is cut sooner. Time spent waiting for the body budget does not
  // count.
  std::chrono::steady_clock::duration read_body_timeout = std::chrono::seconds(30);
  // body_budget_bytes bounds the memory that requests with bodies over kSmallBodyBytes hold
  // together, from the start of their reading until they end: the body bytes as they arrive and
  // what handling builds (handling_bytes). A request that does not fit waits in line, its
  // connection unread, at most kBudgetWaitLimit; then it is answered 503. Smaller bodies do not
  // count and never wait.
  size_t body_budget_bytes = 32 * 1024 * 1024;
  // handling_bytes, when set, estimates what the handler builds from a body over
  // kSmallBodyBytes (a decoded document, say) beyond the body itself; the request holds that
  // much of the body budget too, taken once the body is read.
  std::function<size_t(std::string_view body)> handling_bytes;
  // shutdown_timeout bounds how long shutdown waits for requests in progress and for idle
  // connections' grace (kDrainGrace).
  std::chrono::steady_clock::duration shutdown_timeout = std::chrono::seconds(10);
  // max_handler_threads bounds the threads that run handlers at once; further requests wait
  // for one. Far above the concurrency of the clients that this server expects.
  size_t max_handler_threads = 256;
  // network_threads run the connections' reading, writing and quick handlers; two use both
  // cores of a small machine, more rarely pay.
  size_t network_threads = DefaultNetworkThreads();
  // handler_idle_timeout ends a handler thread that has had no request for this long.
  std::chrono::steady_clock::duration handler_idle_timeout = std::chrono::seconds(30);
  // listening, when set, is called with the bound port once the server listens (useful with
  // port 0).
  std::function<void(int port)> listening;
  // listening_socket, when set, is called with the descriptor of the listening socket once the
  // server listens, before ListenAndServe returns. The descriptor stays the server's, and its
  // shutdown closes it: a caller that keeps the listener for a later server keeps a duplicate
  // (dup(2), or the copy that the service manager's descriptor store holds).
  std::function<void(int fd)> listening_socket;
  // heartbeat, when set, is answered by the server's network threads (see Heartbeat) from the
  // time the server listens until its network threads end.
  std::shared_ptr<Heartbeat> heartbeat;
};

// ListenAndServe binds "host:port" (all interfaces when host is empty) before it returns, and
// gives the listening error, or serves plain HTTP with the handler on a task counted in wg until
// the returned function shuts it down. The handler is called on a network thread first and
// continues on a handler thread when it asks to (Request::OnNetworkThread); it may be called for
// several connections at once. Idle keep-alive connections hold no thread. Thread-safe.
base::Result<ShutdownFunc> ListenAndServe(base::WaitGroup& wg, const std::string& host, int port,
                                          Handler handler, ServerOptions options = {});

// ListenAndServeOn is ListenAndServe on listener_fd, a TCP socket bound and listening already
// (one that the service manager handed over at a restart, say), which the server takes over
// from the call on: it gives the error, and closes the descriptor, when that is not a listening
// TCP socket. The log line "HTTP interface starting on %s" names the socket's address, ":PORT"
// for every interface. Thread-safe.
base::Result<ShutdownFunc> ListenAndServeOn(base::WaitGroup& wg, int listener_fd, Handler handler,
                                            ServerOptions options = {});

// ListenerPort gives the port that listener_fd, a listening TCP socket, is bound to, or the
// error when the descriptor is not one; it does not change the descriptor. Thread-safe.
base::Result<int> ListenerPort(int listener_fd);

// StartServer is ListenAndServe for a caller that goes on without the server when it cannot
// listen: the failure is logged ("http server stopped unexpectedly", "http server stopped") and
// the returned function only logs the shutdown's completion. Thread-safe.
ShutdownFunc StartServer(base::WaitGroup& wg, const std::string& host, int port, Handler handler);
ShutdownFunc StartServer(base::WaitGroup& wg, const std::string& host, int port, Handler handler,
                         ServerOptions options);

}  // namespace http_server
