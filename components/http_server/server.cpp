#include "components/http_server/server.h"

#include <unistd.h>

#include <algorithm>
#include <boost/asio/strand.hpp>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "components/http_server/listener.h"
#include "components/http_server/server_state.h"
#include "components/http_server/session.h"
#include "components/logger/logger.h"

namespace http_server {

namespace net = boost::asio;
using boost::system::error_code;

namespace {

constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);

// EndServing logs why serving ended; the cause is ErrServerClosed after a shutdown.
void EndServing(const base::Error& cause) {
  if (!base::Is(cause, ErrServerClosed)) {
    logger::Error("http server stopped unexpectedly", {{"error", cause}});
  }
  logger::Info("http server stopped", {{"error", cause}});
}

void EndServing(ServerState& s, const base::Error& cause) {
  EndServing(cause);
  s.ServingEnded();
}

void Accept(const std::shared_ptr<ServerState>& s) {
  s->acceptor.async_accept(net::make_strand(s->ioc), [s](error_code ec, Session::Socket socket) {
    // A connection accepted as the shutdown stopped accepting is served all the same: the
    // drain answers it or gives it the grace, where closing it would leave its request
    // unanswered.
    if (!ec) std::make_shared<Session>(*s, std::move(socket))->Start();
    if (!s->acceptor.is_open()) return EndServing(*s, ErrServerClosed);
    if (ec) {
      // Out of descriptors and the like: try again shortly instead of spinning.
      logger::Error("http: accept error", {{"error", ec.message()}});
      s->accept_retry.expires_after(kAcceptRetryDelay);
      s->accept_retry.async_wait([s](error_code e) {
        if (e || !s->acceptor.is_open()) return EndServing(*s, ErrServerClosed);
        Accept(s);
      });
      return;
    }
    Accept(s);
  });
}

// RunNetwork runs the io_context on network thread `thread` until it has no more work. With a
// heartbeat, the thread answers it between handlers, and at least every kHeartbeatTick.
void RunNetwork(ServerState& s, size_t thread) {
  Heartbeat* heartbeat = s.options.heartbeat.get();
  uint64_t answered = 0;
  for (;;) {
    try {
      if (heartbeat == nullptr) {
        s.ioc.run();
        return;
      }
      while (!s.ioc.stopped()) {
        s.ioc.run_one_for(kHeartbeatTick);
        if (heartbeat->Asked() != answered) answered = heartbeat->Answer(thread);
      }
      heartbeat->Leave(thread);
      return;
    } catch (const std::exception& e) {
      logger::Error("http server: unexpected failure", {{"error", e.what()}});
    }
  }
}

void Serve(const std::shared_ptr<ServerState>& s) {
  Accept(s);
  {
    std::vector<std::jthread> more;
    for (size_t i = 1; i < s->options.network_threads; ++i) {
      more.emplace_back([s, i] { RunNetwork(*s, i); });
    }
    RunNetwork(*s, 0);
  }
  s->pool.Stop();
}

// Run starts the serving task of a server that listens and gives its shutdown function.
ShutdownFunc Run(base::WaitGroup& wg, const std::shared_ptr<ServerState>& state) {
  if (state->options.listening) state->options.listening(state->acceptor.local_endpoint().port());
  if (state->options.listening_socket) {
    state->options.listening_socket(state->acceptor.native_handle());
  }
  if (state->options.heartbeat) {
    state->options.heartbeat->Attach(std::max<size_t>(state->options.network_threads, 1));
  }
  wg.Go([state] { Serve(state); });

  return ShutdownFunc([state] {
    if (state->shutdown_called.exchange(true)) return;
    auto deadline = std::chrono::steady_clock::now() + state->options.shutdown_timeout;
    // Posted work holds no owning pointer: the state must not own itself through its own
    // queue when the serving task has already ended.
    ServerState* s = state.get();
    net::post(state->accept_strand, [s] { s->BeginDrain(); });
    if (!state->WaitDrained(deadline)) {
      logger::Info(fmt::format("http server shutdown error: {}", base::ErrDeadlineExceeded.Text()));
      // Requests still running are cut off: their connections close and their contexts end.
      net::post(state->accept_strand, [s] { s->CloseAll(); });
    }
    logger::Info("http server shutdown complete");
  });
}

}  // namespace

size_t DefaultNetworkThreads() { return std::thread::hardware_concurrency() == 1 ? 1 : 2; }

base::Result<ShutdownFunc> ListenAndServe(base::WaitGroup& wg, const std::string& host, int port,
                                          Handler handler, ServerOptions options) {
  std::string address = fmt::format("{}:{}", host, port);
  logger::Info(fmt::format("HTTP interface starting on {}", address));
  auto state = std::make_shared<ServerState>(std::move(handler), std::move(options));
  // Bound here, before the task starts, so that the caller learns that the port is taken.
  if (base::Error err = Listen(*state, host, port, address)) return base::Fail(err);
  return Run(wg, state);
}

base::Result<ShutdownFunc> ListenAndServeOn(base::WaitGroup& wg, int listener_fd, Handler handler,
                                            ServerOptions options) {
  // Checked before the server opens descriptors of its own, one of which could take the number
  // of a descriptor that is closed.
  if (auto port = ListenerPort(listener_fd); !port) {
    if (listener_fd >= 0) ::close(listener_fd);
    return base::Fail(port.error());
  }
  auto state = std::make_shared<ServerState>(std::move(handler), std::move(options));
  if (base::Error err = Adopt(*state, listener_fd)) return base::Fail(err);
  logger::Info(fmt::format("HTTP interface starting on {}", ListenerAddress(*state)));
  return Run(wg, state);
}

ShutdownFunc StartServer(base::WaitGroup& wg, const std::string& host, int port, Handler handler) {
  return StartServer(wg, host, port, std::move(handler), ServerOptions{});
}

ShutdownFunc StartServer(base::WaitGroup& wg, const std::string& host, int port, Handler handler,
                         ServerOptions options) {
  auto served = ListenAndServe(wg, host, port, std::move(handler), std::move(options));
  if (served) return std::move(*served);
  EndServing(served.error());
  return [] { logger::Info("http server shutdown complete"); };
}

}  // namespace http_server
