/*
 * Starts a server on port 0 and blocks until its callback reports the bound port.
 */
#include "components/http_server/testing/loopback_server.h"

#include <chrono>
#include <future>
#include <memory>
#include <utility>

namespace http_server::testing {

LoopbackServer::LoopbackServer(Handler handler, ServerOptions options) {
  // Shared, because the callback may run after the constructor has stopped waiting.
  auto bound = std::make_shared<std::promise<int>>();
  options.listening = [bound](int port) { bound->set_value(port); };
  shutdown_ = StartServer(wg_, "127.0.0.1", 0, std::move(handler), std::move(options));
  auto port = bound->get_future();
  if (port.wait_for(std::chrono::seconds(10)) == std::future_status::ready) port_ = port.get();
}

void LoopbackServer::Shutdown() {
  if (!shutdown_) return;
  // Emptied first, so the destructor's call after Shutdown returns early.
  std::exchange(shutdown_, nullptr)();
  wg_.Wait();
}

}  // namespace http_server::testing
