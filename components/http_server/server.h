// ListenAndServe and StartServer: run an HTTP server as a background task with a graceful
// shutdown.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "components/base/error.h"
#include "components/base/wait_group.h"
#include "components/http_server/response_writer.h"

namespace http_server {

// ErrServerClosed is the cause with which serving ends after a shutdown.
inline constexpr base::Sentinel ErrServerClosed{"http: Server closed"};

// ShutdownFunc stops a server gracefully; call it once.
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
  // shutdown_timeout bounds how long shutdown waits for requests in progress.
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
};

// ListenAndServe binds "host:port" (all interfaces when host is empty) before it returns, and
// gives the listening error, or serves plain HTTP with the handler on a task counted in wg until
// the returned function shuts it down. The handler is called on a network thread first and
// continues on a handler thread when it asks to (Request::OnNetworkThread); it may be called for
// several connections at once. Idle keep-alive connections hold no thread. Thread-safe.
base::Result<ShutdownFunc> ListenAndServe(base::WaitGroup& wg, const std::string& host, int port,
                                          Handler handler, ServerOptions options = {});

// StartServer is ListenAndServe for a caller that goes on without the server when it cannot
// listen: the failure is logged ("http server stopped unexpectedly", "http server stopped") and
// the returned function only logs the shutdown's completion. Thread-safe.
ShutdownFunc StartServer(base::WaitGroup& wg, const std::string& host, int port, Handler handler);
ShutdownFunc StartServer(base::WaitGroup& wg, const std::string& host, int port, Handler handler,
                         ServerOptions options);

}  // namespace http_server
