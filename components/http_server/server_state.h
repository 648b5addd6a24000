// serverState: what the accept loop, the connections and the shutdown function of one server
// share. Internal to the server.
#pragma once

// clang-format off
#include <utility>  // before Asio: it needs std::exchange under C++23
// clang-format on

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "components/http_server/handler_pool.h"
#include "components/http_server/server.h"

namespace http_server {

class session;

// serverState is created by StartServer and shared by its serving task and its shutdown
// function. The io_context runs on the server's network threads; every connection has its own
// strand, and members marked "accept strand" are touched only on accept_strand.
class serverState {
  // Declared before the io_context: connections may still be destroyed while it is.
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<uint64_t, std::weak_ptr<session>> sessions_;  // guarded by mu_
  uint64_t next_id_ = 1;                                 // guarded by mu_
  bool serving_ended_ = false;                           // guarded by mu_

 public:
  serverState(Handler h, ServerOptions opts)
      : handler(std::move(h)),
        options(std::move(opts)),
        pool(options.max_handler_threads, options.handler_idle_timeout) {
    for (size_t i = 1; i < options.network_threads; ++i) {
      others.push_back(std::make_unique<boost::asio::io_context>(1));
      others_busy.emplace_back(others.back()->get_executor());
    }
  }

  // Every network thread runs an io_context of its own, so that the threads never wake each
  // other: ioc, which also accepts, on the serving task's thread, and the others on theirs.
  // A connection stays on the io_context that it was given.
  boost::asio::io_context ioc{1};
  std::vector<std::unique_ptr<boost::asio::io_context>> others;
  // Keep the other io_contexts running while connections may still be given to them; released
  // when the accept loop ends (accept strand).
  std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>
      others_busy;
  size_t next_context = 0;  // accept strand
  const Handler handler;
  const ServerOptions options;
  handlerPool pool;
  boost::asio::strand<boost::asio::io_context::executor_type> accept_strand{ioc.get_executor()};
  boost::asio::ip::tcp::acceptor acceptor{accept_strand};  // accept strand
  boost::asio::steady_timer accept_retry{accept_strand};   // accept strand

  // addSession registers a connection; removeSession forgets it when it closes (any thread).
  uint64_t addSession(const std::shared_ptr<session>& s);
  void removeSession(uint64_t id);
  // servingEnded records that the accept loop has ended (any thread).
  void servingEnded();
  // waitDrained waits until serving has ended and every connection is closed; false when the
  // deadline passed first. Any thread.
  bool waitDrained(std::chrono::steady_clock::time_point deadline);

  // nextContext gives the io_context for a new connection, in turn (accept strand).
  boost::asio::io_context& nextContext() {
    size_t i = next_context++ % (others.size() + 1);
    return i == 0 ? ioc : *others[i - 1];
  }

  // closeIdle closes the acceptor and asks every connection to close when idle (accept strand).
  void closeIdle();
  // closeAll closes every connection at once (accept strand).
  void closeAll();

  std::atomic<bool> shutdown_called{false};
};

}  // namespace http_server
