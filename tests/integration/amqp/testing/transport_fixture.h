// TransportTest: a fixture that runs connections against the controllable peer.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "components/amqp_connection/amqp_connection.h"
#include "components/amqp_connection/message_builder.h"
#include "components/base/context.h"
#include "components/base/wait_group.h"
#include "tests/integration/amqp/testing/peer_process.h"

namespace amqp {

using amqp_connection::Config;
using amqp_connection::Connection;

// Seconds gives how long fn took.
template <typename Fn>
double Seconds(Fn&& fn) {
  auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class TransportTest : public ::testing::Test {
 protected:
  void TearDown() override {
    cancel_();
    wg_.Wait();
    for (auto& c : connections_) (void)c->Close();  // the tests check closing where it matters
  }

  // Open connects to the peer on 127.0.0.1 unless the config names a URL.
  std::shared_ptr<Connection> Open(const PeerProcess& peer, Config config = {}) {
    if (config.url.empty()) config.url = fmt::format("amqp://127.0.0.1:{}", peer.Port());
    auto c = amqp_connection::NewAMQPConnection(ctx_, wg_, config);
    EXPECT_TRUE(c.has_value()) << c.error().Text();
    if (!c) return nullptr;
    connections_.push_back(*c);
    return *c;
  }

  // Eventually calls check until it holds, at most for the timeout.
  static bool Eventually(const std::function<bool()>& check,
                         std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!check()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

 public:
  static proton::message Message(const std::string& address = "a") {
    auto m = amqp_connection::NewMessageBuilder()
                 .WithTo(address)
                 .WithSubject(address)
                 .WithPayload(dynamic::Map{{"k", int64_t{1}}})
                 .Build();
    return m ? *m : proton::message();
  }

 protected:
  base::Error SendOne(Connection& c, const std::string& name = "link",
                      const std::string& address = "queue/a") {
    proton::message m = Message(address);
    return c.SendWithOpts(base::Context::Background(), name, address, m, nullptr);
  }

  // SendOneAsync sends like SendOne without blocking and waits for the outcome; none when the
  // link was not ready for it or the outcome did not come within 10 s.
  static std::optional<base::Error> SendOneAsync(Connection& c, const base::Context& ctx,
                                                 const std::string& name = "link",
                                                 const std::string& address = "queue/a") {
    if (!c.CanSendAsync(name)) return std::nullopt;
    auto outcome = std::make_shared<std::promise<base::Error>>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    c.SendAsync(ctx, name, address, Message(address), nullptr,
                [outcome, calls](const base::Error& err) {
                  if (calls->fetch_add(1) == 0) outcome->set_value(err);
                });
    auto future = outcome->get_future();
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return std::nullopt;
    base::Error err = future.get();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a second call would show
    EXPECT_EQ(calls->load(), 1);
    return err;
  }

  // WaitOperational waits until the connection is up again, for at most the timeout.
  static bool WaitOperational(Connection& c, std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      if (!c.IsOperational()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::pair<base::Context, base::CancelFunc> scope_ =
      base::Context::WithCancel(base::Context::Background());
  base::Context ctx_ = scope_.first;
  base::CancelFunc cancel_ = scope_.second;
  base::WaitGroup wg_;
  std::vector<std::shared_ptr<Connection>> connections_;
};

}  // namespace amqp
