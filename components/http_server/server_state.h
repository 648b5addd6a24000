// serverState: what the accept loop, the connections and the shutdown function of one server
// share. Internal to the server.
#pragma once

// clang-format off
#include <utility>  // before Asio: it needs std::exchange under C++23
// clang-format on

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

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
        pool(options.max_handler_threads, options.handler_idle_timeout) {}

  boost::asio::io_context ioc;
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

  // closeIdle closes the acceptor and asks every connection to close when idle (accept strand).
  void closeIdle();
  // closeAll closes every connection at once (accept strand).
  void closeAll();

  std::atomic<bool> shutdown_called{false};
};

}  // namespace http_server
