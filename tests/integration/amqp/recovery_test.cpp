// The transport at its default settings (a 5 s send timeout) against the peer: teardown never
// waits for a send's deadline, a message whose sender gave up never goes out later, and every
// asynchronous send is answered exactly once while the connection churns.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/integration/amqp/testing/transport_fixture.h"

namespace amqp {
namespace {

using amqp_connection::ErrNoConnection;
using amqp_connection::ErrSend;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// AsyncOutcomes sends asynchronously and collects what each send's callback is given, counting
// every call. Thread-safe.
class AsyncOutcomes {
 public:
  // Send starts one asynchronous send; false when the link was not ready for it.
  bool Send(Connection& c, const base::Context& ctx, const std::string& name = "link") {
    if (!c.CanSendAsync(name)) return false;
    {
      std::lock_guard lock(mu_);
      ++started_;
    }
    c.SendAsync(ctx, name, "queue/a", TransportTest::Message("queue/a"), nullptr,
                [this](const base::Error& err) {
                  std::lock_guard lock(mu_);
                  outcomes_.push_back(err);
                  cv_.notify_all();
                });
    return true;
  }
  // Wait waits until every started send has its outcome; false when one is missing.
  bool Wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [this] { return outcomes_.size() >= started_; });
  }
  size_t Started() {
    std::lock_guard lock(mu_);
    return started_;
  }
  std::vector<base::Error> Outcomes() {
    std::lock_guard lock(mu_);
    return outcomes_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  size_t started_ = 0;                 // guarded by mu_
  std::vector<base::Error> outcomes_;  // guarded by mu_
};

// Seconds gives how long fn took.
template <typename Fn>
double Seconds(Fn&& fn) {
  auto start = Clock::now();
  fn();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A send's deadline lives until the send timeout: neither Close nor the reconnection after a
// rejected message waits for it, with the peer answering everything at once.
TEST_F(TransportTest, TeardownNeverWaitsForADeadline) {
  PeerProcess peer;
  auto c = Open(peer);
  ASSERT_TRUE(c && SendOne(*c).Ok());  // attaches the link
  AsyncOutcomes sends;
  ASSERT_TRUE(sends.Send(*c, base::Context::Background()));
  ASSERT_TRUE(sends.Wait(10s));
  ASSERT_TRUE(sends.Outcomes().at(0).Ok());

  ASSERT_TRUE(peer.Command("mode reject"));
  ASSERT_TRUE(sends.Send(*c, base::Context::Background()));
  ASSERT_TRUE(sends.Wait(10s));
  EXPECT_TRUE(base::Is(sends.Outcomes().at(1), ErrSend));
  ASSERT_TRUE(peer.Command("mode accept"));
  // Bounds for a hang, not speeds: the loop looks every 500 ms, and the timeout is 5 s.
  EXPECT_LT(Seconds([&] { EXPECT_TRUE(WaitOperational(*c, 10s)); }), 1.5);
  ASSERT_TRUE(SendOne(*c).Ok());
  ASSERT_TRUE(sends.Send(*c, base::Context::Background()));
  ASSERT_TRUE(sends.Wait(10s));
  EXPECT_TRUE(sends.Outcomes().at(2).Ok());

  base::Error closed;
  EXPECT_LT(Seconds([&] { closed = c->Close(); }), 1.5);
  EXPECT_TRUE(closed.Ok()) << closed.Text();
}

// While the broker grants no credit, messages wait in the link for their whole send timeout;
// those whose senders gave up are taken off the link, so that none of them goes out when credit
// comes. Credit that comes in time lets a waiting message go.
TEST_F(TransportTest, MessagesWhoseSendersGaveUpNeverGoOutLater) {
  PeerProcess peer;
  auto c = Open(peer);
  ASSERT_TRUE(c && SendOne(*c, "warm").Ok());  // the peer's connection is up and accepting
  ASSERT_TRUE(peer.WaitFor("message"));
  ASSERT_TRUE(peer.Command("credit none"));
  // Attached without credit: the blocking send attaches the link, and waits in vain.
  std::future<base::Error> blocking = std::async(std::launch::async, [&] { return SendOne(*c); });
  ASSERT_TRUE(Eventually([&] { return c->CanSendAsync("link"); }));
  AsyncOutcomes sends;
  auto [cancelled, cancel] = base::Context::WithCancel(base::Context::Background());
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(sends.Send(*c, base::Context::Background()));
  ASSERT_TRUE(sends.Send(*c, cancelled));
  cancel();  // a sender that goes away
  const double waited = Seconds([&] { EXPECT_TRUE(sends.Wait(10s)); });
  EXPECT_GT(waited, 3.0);  // the whole send timeout, not a failure at once
  for (const auto& err : sends.Outcomes()) EXPECT_TRUE(base::Is(err, ErrSend)) << err.Text();
  EXPECT_TRUE(base::Is(blocking.get(), base::ErrDeadlineExceeded));
  EXPECT_TRUE(c->IsOperational().Ok());  // timeouts below the maximum keep it up

  ASSERT_TRUE(peer.Command("credit grant"));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(peer.Count("message"), 0u);

  // Credit that comes while a message waits lets it go.
  ASSERT_TRUE(peer.Command("credit none"));
  ASSERT_TRUE(SendOne(*c).Ok());  // credit granted before is still there
  ASSERT_TRUE(peer.WaitFor("message"));
  std::future<base::Error> waiting = std::async(std::launch::async, [&] { return SendOne(*c); });
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(peer.Command("credit grant"));
  EXPECT_TRUE(waiting.get().Ok());
}

// The peer drops the connection every 50 ms while eight threads send without blocking: every
// send is answered exactly once, also those handed over while a connection ended.
TEST_F(TransportTest, EverySendIsAnsweredOnceWhileTheConnectionChurns) {
  PeerProcess peer;
  auto c = Open(peer);
  ASSERT_TRUE(c && SendOne(*c).Ok());
  AsyncOutcomes sends;
  std::atomic<bool> stop{false};
  {
    std::vector<std::jthread> senders;
    for (int t = 0; t < 8; ++t) {
      senders.emplace_back([&] {
        while (!stop) {
          // Down or without a link, a document takes the blocking way.
          if (!sends.Send(*c, base::Context::Background())) (void)SendOne(*c);
          std::this_thread::sleep_for(1ms);
        }
      });
    }
    const auto until = Clock::now() + 5s;
    while (Clock::now() < until) {
      ASSERT_TRUE(peer.Command("drop"));
      std::this_thread::sleep_for(50ms);
    }
    stop = true;
  }
  EXPECT_TRUE(sends.Wait(10s)) << sends.Outcomes().size() << " of " << sends.Started();
  EXPECT_EQ(sends.Outcomes().size(), sends.Started());
  EXPECT_GT(sends.Started(), 0u);
  ASSERT_TRUE(WaitOperational(*c, 3s));
  EXPECT_TRUE(SendOne(*c).Ok());
}

}  // namespace
}  // namespace amqp
