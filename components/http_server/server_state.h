// ServerState: what the accept loop, the connections and the shutdown function of one server
// share. Internal to the server.
#pragma once

// clang-format off
#include <utility>  // before Asio: it needs std::exchange under C++23
// clang-format on

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "components/http_server/body_budget.h"
#include "components/http_server/handler_pool.h"
#include "components/http_server/server.h"

namespace http_server {

class Session;

// ServerState is created by StartServer and shared by its serving task and its shutdown
// function. The io_context runs on the server's network threads; every connection has its own
// strand, and members marked "accept strand" are touched only on accept_strand.
class ServerState {
  // Declared before the io_context: connections may still be destroyed while it is.
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<uint64_t, std::weak_ptr<Session>> sessions_;  // guarded by mu_
  uint64_t next_id_ = 1;                                 // guarded by mu_
  bool serving_ended_ = false;                           // guarded by mu_

 public:
  ServerState(Handler h, ServerOptions opts)
      : handler(std::move(h)),
        options(std::move(opts)),
        pool(options.max_handler_threads, options.handler_idle_timeout,
             // A network thread joins a handler thread that ended idle: it has returned from
             // its work by then, or is about to, so the join is over at once.
             [this](std::jthread ended) {
               boost::asio::post(ioc, [t = std::move(ended)]() mutable { t.join(); });
             }),
        body_budget(std::make_shared<BodyBudget>(options.body_budget_bytes)) {}

  boost::asio::io_context ioc;
  const Handler handler;
  const ServerOptions options;
  HandlerPool pool;
  const std::shared_ptr<BodyBudget> body_budget;
  boost::asio::strand<boost::asio::io_context::executor_type> accept_strand{ioc.get_executor()};
  boost::asio::ip::tcp::acceptor acceptor{accept_strand};  // accept strand
  boost::asio::steady_timer accept_retry{accept_strand};   // accept strand

  // AddSession registers a connection; RemoveSession forgets it when it closes (any thread).
  uint64_t AddSession(const std::shared_ptr<Session>& s);
  void RemoveSession(uint64_t id);
  // ServingEnded records that the accept loop has ended (any thread).
  void ServingEnded();
  // WaitDrained waits until serving has ended and every connection is closed; false when the
  // deadline passed first. Any thread.
  bool WaitDrained(std::chrono::steady_clock::time_point deadline);

  // BeginDrain stops accepting and asks every connection to close once it has answered what it
  // has begun to read, or after kDrainGrace when it is idle (accept strand).
  void BeginDrain();
  // CloseAll closes every connection at once (accept strand).
  void CloseAll();

  std::atomic<bool> shutdown_called{false};
};

}  // namespace http_server
