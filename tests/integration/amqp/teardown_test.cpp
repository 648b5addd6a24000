// The transport at its default settings (a 5 s send timeout) against a peer that goes silent or
// withholds credit: a dead path is noticed without a send, every teardown ends within its bound,
// and no message goes out after its sender was told it failed.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "components/amqp_connection/proton_connection.h"
#include "tests/integration/amqp/testing/transport_fixture.h"

namespace amqp {
namespace {

using amqp_connection::ErrMaxTimeoutsHit;
using amqp_connection::ErrNoConnection;
using amqp_connection::ErrSend;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The bounds below are for waits that would otherwise take 5 s per step of a polite teardown
// (each link, the session, the connection) or until the kernel gives the socket up; they leave
// room for a loaded machine, not for those.

// A peer that stops answering (no reset, the socket open) holds nothing up: Close returns within
// its bound although a send waits for an outcome that never comes, and that send fails.
TEST_F(TransportTest, CloseAgainstASilentPeerEndsWithinItsBound) {
  PeerProcess peer({"--relay"});
  auto c = Open(peer);
  ASSERT_TRUE(c && SendOne(*c).Ok());
  ASSERT_TRUE(peer.Command("silent"));
  std::future<base::Error> waiting = std::async(std::launch::async, [&] { return SendOne(*c); });
  std::this_thread::sleep_for(200ms);
  EXPECT_LT(Seconds([&] { (void)c->Close(); }), 6.0);
  base::Error err = waiting.get();
  EXPECT_TRUE(base::Is(err, ErrSend)) << err.Text();
}

// The timeouts mark a silent connection down; the reconnection drops it at the transport rather
// than waiting for answers to its detaches, end and close, and connects again at once.
TEST_F(TransportTest, ReconnectAwayFromASilentPeerEndsWithinItsBound) {
  PeerProcess peer({"--relay"});
  Config config;
  config.max_timeouts_until_reconnect = 1;
  auto c = Open(peer, config);
  ASSERT_TRUE(c && SendOne(*c).Ok());
  ASSERT_TRUE(peer.WaitFor("connection"));
  ASSERT_TRUE(peer.Command("silent"));
  base::Error err = SendOne(*c);
  EXPECT_TRUE(base::Is(err, ErrMaxTimeoutsHit)) << err.Text();
  // Under 3 s: a polite teardown cut at its 5 s bound would not be.
  EXPECT_LT(Seconds([&] { EXPECT_TRUE(WaitOperational(*c, 30s)); }), 3.0);
  EXPECT_TRUE(peer.WaitFor("connection"));
  EXPECT_TRUE(SendOne(*c).Ok());
}

// At the defaults a timeout never marks the connection down; the idle timeout that the
// connection announces does, without any send: nothing arrives from the silent peer, not even
// the empty frames it owes.
TEST_F(TransportTest, SilentPeerIsNoticedWithoutASend) {
  PeerProcess peer({"--relay"});
  auto c = Open(peer);
  ASSERT_TRUE(c && SendOne(*c).Ok());
  ASSERT_TRUE(peer.WaitFor("connection"));
  ASSERT_TRUE(peer.Command("silent"));
  const auto idle = amqp_connection::ProtonConnection::kIdleTimeout;
  EXPECT_TRUE(Eventually([&] { return base::Is(c->IsOperational(), ErrNoConnection); }, idle + 5s));
  EXPECT_TRUE(WaitOperational(*c, 6s));
  EXPECT_TRUE(SendOne(*c).Ok());
}

// A peer that withheld credit for longer than the send timeout (a broker's memory alarm) and
// then granted it leaves nothing on the link that would hold back its detach: Close is quick.
TEST_F(TransportTest, CloseAfterACreditStallIsQuick) {
  PeerProcess peer;
  auto c = Open(peer);
  ASSERT_TRUE(c && SendOne(*c, "warm").Ok());
  ASSERT_TRUE(peer.Command("credit none"));
  base::Error stalled = SendOne(*c);
  EXPECT_TRUE(base::Is(stalled, base::ErrDeadlineExceeded)) << stalled.Text();
  ASSERT_TRUE(peer.Command("credit grant"));
  ASSERT_TRUE(SendOne(*c).Ok());
  base::Error closed;
  EXPECT_LT(Seconds([&] { closed = c->Close(); }), 4.0);
  EXPECT_TRUE(closed.Ok()) << closed.Text();
}

// Credit that comes just after a blocking send's deadline, while the deadline's expiry may still
// be on its way: either the send succeeds and the peer has the message, or it fails and the peer
// never sees it.
TEST_F(TransportTest, NoMessageGoesOutAfterItsSenderFailed) {
  PeerProcess peer;
  auto c = Open(peer);
  ASSERT_TRUE(c && SendOne(*c, "warm").Ok());
  ASSERT_TRUE(peer.WaitFor("message"));
  // A send within the caller's deadline, which comes before the send timeout.
  auto send_within = [&](const std::string& name, const std::string& subject,
                         Clock::time_point deadline) {
    auto [ctx, cancel] = base::Context::WithDeadline(base::Context::Background(), deadline);
    proton::message m = Message(subject);
    base::Error err = c->SendWithOpts(ctx, name, subject, m, nullptr);
    cancel();
    return err;
  };
  std::set<std::string> failed;
  for (int delay_ms = 0; delay_ms <= 20; delay_ms += 2) {
    SCOPED_TRACE(delay_ms);
    const std::string name = fmt::format("race/{}", delay_ms);
    ASSERT_TRUE(peer.Command("credit none"));
    // Each row attaches a link of its own, which the peer gives no credit: the first send
    // waits in vain, and the second races the credit.
    base::Error first = send_within(name, name + "/first", Clock::now() + 300ms);
    EXPECT_TRUE(base::Is(first, base::ErrDeadlineExceeded)) << first.Text();
    failed.insert(name + "/first");
    const auto deadline = Clock::now() + 300ms;
    std::future<base::Error> sent =
        std::async(std::launch::async, [&] { return send_within(name, name, deadline); });
    std::this_thread::sleep_until(deadline + std::chrono::milliseconds(delay_ms));
    ASSERT_TRUE(peer.Command("credit grant"));
    base::Error err = sent.get();
    if (err) {
      EXPECT_TRUE(base::Is(err, base::ErrDeadlineExceeded)) << err.Text();
      failed.insert(name);
    } else {
      auto got = peer.WaitFor("message");
      ASSERT_TRUE(got);
      EXPECT_EQ((*got)["subject"], name);
    }
  }
  // What failed never arrives, however long the peer is given.
  std::this_thread::sleep_for(500ms);
  while (auto late = peer.WaitFor("message", 0ms)) {
    EXPECT_EQ(failed.count((*late)["subject"].get<std::string>()), 0u) << *late;
  }
}

// Senders that give up while Close tears the connection down: their cancellations may reach
// the connection while it goes, and must find it gone rather than freed.
TEST_F(TransportTest, CancellationsDuringCloseFindTheConnectionGone) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    PeerProcess peer;
    auto c = Open(peer);
    ASSERT_TRUE(c && SendOne(*c).Ok());
    ASSERT_TRUE(peer.Command("mode ignore"));
    auto outcomes = std::make_shared<std::atomic<int>>(0);
    std::vector<base::CancelFunc> cancels;
    for (int i = 0; i < 50; ++i) {
      auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
      cancels.push_back(cancel);
      c->SendAsync(ctx, "link", "queue/a", Message("queue/a"), nullptr,
                   [outcomes](const base::Error&) { ++*outcomes; });
    }
    std::jthread canceller([&] {
      for (auto& cancel : cancels) cancel();
    });
    (void)c->Close();
    canceller.join();
    EXPECT_TRUE(Eventually([&] { return outcomes->load() == 50; }, 10s)) << outcomes->load();
  }
}

}  // namespace
}  // namespace amqp
