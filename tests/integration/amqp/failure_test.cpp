#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "tests/integration/amqp/testing/transport_fixture.h"

namespace amqp {
namespace {

using amqp_connection::ErrAMQPError;
using amqp_connection::ErrDestroyed;
using amqp_connection::ErrMaxTimeoutsHit;
using amqp_connection::ErrNoConnection;
using amqp_connection::ErrSend;
using ::testing::StartsWith;
using namespace std::chrono_literals;

Config WithTimeouts(base::Duration send_timeout, int64_t max_timeouts) {
  Config config;
  config.send_timeout = send_timeout;
  config.max_timeouts_until_reconnect = max_timeouts;
  return config;
}

// Every outcome other than accepted closes the connection; the loop connects again.
TEST_F(TransportTest, FailedOutcomesCloseConnectionAndReconnect) {
  PeerProcess peer;
  auto c = Open(peer);
  ASSERT_TRUE(c && c->IsOperational().Ok());
  const std::string prefix = "failed to send amqp message on address: send amqp error detected: ";
  struct Case {
    std::string mode;
    std::string text;  // empty: the client's own words, not checked
  } cases[] = {
      {"reject", prefix + "message rejected: amqp:precondition-failed: test rejection"},
      {"release", prefix + "message released by peer"},
      {"modify", prefix + "message modified by peer"},
      {"drop", ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.mode);
    ASSERT_TRUE(peer.Command("mode " + tc.mode));
    base::Error err = SendOne(*c);
    EXPECT_TRUE(base::Is(err, ErrSend));
    EXPECT_TRUE(base::Is(err, ErrAMQPError));
    if (tc.text.empty()) {
      EXPECT_THAT(err.Text(), StartsWith(prefix));
    } else {
      EXPECT_EQ(err.Text(), tc.text);
    }
    // Down at once: the next send fails without touching the link.
    base::Error down = SendOne(*c);
    EXPECT_TRUE(down.Same(base::Error(ErrNoConnection)) || base::Is(down, ErrNoConnection));
    EXPECT_EQ(down.Text(), "no connection established with AMQP server");
    ASSERT_TRUE(peer.Command("mode accept"));
    ASSERT_TRUE(WaitOperational(*c, 3s));
    base::Error again = SendOne(*c);
    EXPECT_TRUE(again.Ok()) << again.Text();
  }
}

TEST_F(TransportTest, RefusedAttachFailsInGetOrCreateSender) {
  struct Case {
    std::string links;
    std::string cause;
  } cases[] = {
      {"refuse", "amqp:not-found: no such address"},
      {"end-session", "amqp:unauthorized-access: session refused"},
      // A peer that answers without a target and never detaches fails the attach at once,
      // not after the attach limit.
      {"no-target", "sender link refused by peer: attach without target"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.links);
    PeerProcess peer;
    ASSERT_TRUE(peer.Command("links " + tc.links));
    auto c = Open(peer);
    ASSERT_TRUE(c && c->IsOperational().Ok());
    base::Error err = SendOne(*c);
    EXPECT_TRUE(base::Is(err, ErrSend));
    EXPECT_TRUE(base::Is(err, ErrAMQPError));
    EXPECT_EQ(err.Text(),
              "failed to send amqp message on address: getOrCreateSender amqp error "
              "detected: " +
                  tc.cause);
    EXPECT_TRUE(base::Is(c->IsOperational(), ErrNoConnection));
    ASSERT_TRUE(peer.Command("links accept"));
    ASSERT_TRUE(WaitOperational(*c, 3s));
    EXPECT_TRUE(SendOne(*c).Ok());
  }
}

TEST_F(TransportTest, TimeoutsCountToTheMaximumAndSuccessResetsThem) {
  PeerProcess peer;
  auto c = Open(peer, WithTimeouts(200ms, 3));
  ASSERT_TRUE(c && c->IsOperational().Ok());
  ASSERT_TRUE(peer.Command("mode ignore"));
  auto expect_timeout = [&](bool last) {
    base::Error err = SendOne(*c);
    EXPECT_TRUE(base::Is(err, ErrSend));
    EXPECT_TRUE(base::Is(err, base::ErrDeadlineExceeded));
    EXPECT_EQ(base::Is(err, ErrMaxTimeoutsHit), last);
    EXPECT_EQ(err.Text(), last ? "failed to send amqp message on address: send max timeouts hit: "
                                 "context deadline exceeded"
                               : "failed to send amqp message on address: send context deadline "
                                 "exceeded");
  };
  expect_timeout(false);
  expect_timeout(false);
  ASSERT_TRUE(peer.Command("mode accept"));
  ASSERT_TRUE(SendOne(*c).Ok());  // clears the count
  ASSERT_TRUE(peer.Command("mode ignore"));
  expect_timeout(false);
  expect_timeout(false);
  EXPECT_TRUE(c->IsOperational().Ok());
  expect_timeout(true);
  EXPECT_TRUE(base::Is(c->IsOperational(), ErrNoConnection));
  EXPECT_TRUE(base::Is(SendOne(*c), ErrNoConnection));
}

// A timeout of a send that began before a later send succeeded says nothing against the
// connection: it does not count towards the maximum.
TEST_F(TransportTest, TimeoutOfASendOlderThanTheLastSuccessDoesNotCount) {
  PeerProcess peer;
  // Long enough for the later send to succeed first on a loaded machine.
  auto c = Open(peer, WithTimeouts(2s, 2));
  ASSERT_TRUE(c && SendOne(*c).Ok());  // attaches the link
  ASSERT_TRUE(peer.WaitFor("message"));
  ASSERT_TRUE(peer.Command("mode ignore"));
  auto outcome = std::make_shared<std::promise<base::Error>>();
  ASSERT_TRUE(c->CanSendAsync("link"));
  c->SendAsync(base::Context::Background(), "link", "queue/a", Message("queue/a"), nullptr,
               [outcome](const base::Error& err) { outcome->set_value(err); });
  auto ignored = peer.WaitFor("message");
  ASSERT_TRUE(ignored);
  ASSERT_EQ((*ignored)["mode"], "ignore");
  ASSERT_TRUE(peer.Command("mode accept"));
  ASSERT_TRUE(SendOne(*c).Ok());
  base::Error older = outcome->get_future().get();
  EXPECT_TRUE(base::Is(older, base::ErrDeadlineExceeded)) << older.Text();
  EXPECT_FALSE(base::Is(older, ErrMaxTimeoutsHit));
  // One more timeout is the first that counts: the connection stays up.
  ASSERT_TRUE(peer.Command("mode ignore"));
  base::Error first = SendOne(*c);
  EXPECT_FALSE(base::Is(first, ErrMaxTimeoutsHit)) << first.Text();
  EXPECT_TRUE(c->IsOperational().Ok());
  base::Error second = SendOne(*c);
  EXPECT_TRUE(base::Is(second, ErrMaxTimeoutsHit)) << second.Text();
}

TEST_F(TransportTest, WithoutMaximumTimeoutsAndCancellationsKeepConnectionUp) {
  PeerProcess peer;
  auto c = Open(peer, WithTimeouts(100ms, 0));
  ASSERT_TRUE(c && c->IsOperational().Ok());
  ASSERT_TRUE(peer.Command("mode ignore"));
  for (int i = 0; i < 3; ++i) {
    base::Error err = SendOne(*c);
    EXPECT_TRUE(base::Is(err, base::ErrDeadlineExceeded)) << err.Text();
    EXPECT_FALSE(base::Is(err, ErrMaxTimeoutsHit));
  }
  EXPECT_TRUE(c->IsOperational().Ok());

  auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
  std::jthread canceller([cancel_task = cancel] {
    std::this_thread::sleep_for(50ms);
    cancel_task();
  });
  proton::message m = Message();
  base::Error err = c->SendWithOpts(ctx, "link", "queue/a", m, nullptr);
  EXPECT_TRUE(base::Is(err, ErrSend));
  EXPECT_TRUE(base::Is(err, base::ErrCanceled));
  EXPECT_EQ(err.Text(), "failed to send amqp message on address: send context canceled");
  EXPECT_TRUE(c->IsOperational().Ok());
}

// A send that does not block gives the outcome, and the text, that a blocking one gives, and
// counts towards the timeouts alike; it needs an attached link.
TEST_F(TransportTest, AsynchronousSendsEndAsBlockingOnes) {
  PeerProcess peer;
  auto c = Open(peer, WithTimeouts(200ms, 2));
  ASSERT_TRUE(c && c->IsOperational().Ok());
  base::Context background = base::Context::Background();
  EXPECT_FALSE(SendOneAsync(*c, background));  // not attached yet
  ASSERT_TRUE(SendOne(*c).Ok());
  auto ok = SendOneAsync(*c, background);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->Ok()) << ok->Text();

  // Canceled while the peer holds the outcome: neither a timeout nor a failure of the link.
  ASSERT_TRUE(peer.Command("mode ignore"));
  auto [ctx, cancel] = base::Context::WithCancel(background);
  std::jthread canceller([cancel_task = cancel] {
    std::this_thread::sleep_for(50ms);
    cancel_task();
  });
  auto canceled = SendOneAsync(*c, ctx);
  ASSERT_TRUE(canceled);
  EXPECT_EQ(canceled->Text(), "failed to send amqp message on address: send context canceled");
  EXPECT_TRUE(base::Is(*canceled, base::ErrCanceled));

  auto timeout = SendOneAsync(*c, background);
  ASSERT_TRUE(timeout);
  EXPECT_EQ(timeout->Text(),
            "failed to send amqp message on address: send context deadline "
            "exceeded");
  timeout = SendOneAsync(*c, background);
  ASSERT_TRUE(timeout);
  EXPECT_EQ(timeout->Text(),
            "failed to send amqp message on address: send max timeouts hit: "
            "context deadline exceeded");
  EXPECT_TRUE(base::Is(c->IsOperational(), ErrNoConnection));
  EXPECT_FALSE(c->CanSendAsync("link"));

  // The link of the earlier connection is gone: a blocking send attaches it again.
  ASSERT_TRUE(peer.Command("mode accept"));
  ASSERT_TRUE(WaitOperational(*c, 3s));
  EXPECT_FALSE(c->CanSendAsync("link"));
  ASSERT_TRUE(SendOne(*c).Ok());
  ASSERT_TRUE(peer.Command("mode reject"));
  auto rejected = SendOneAsync(*c, background);
  ASSERT_TRUE(rejected);
  EXPECT_EQ(rejected->Text(),
            "failed to send amqp message on address: send amqp error detected: "
            "message rejected: amqp:precondition-failed: test rejection");
  EXPECT_TRUE(base::Is(c->IsOperational(), ErrNoConnection));
}

TEST_F(TransportTest, CloseDestroysAndEndsTheLoop) {
  PeerProcess peer;
  auto c = Open(peer);
  ASSERT_TRUE(c && SendOne(*c).Ok());
  EXPECT_TRUE(c->Close().Ok());
  ASSERT_TRUE(peer.WaitFor("closed"));  // the peer saw an orderly close
  base::Error err = SendOne(*c);
  EXPECT_TRUE(base::Is(err, ErrDestroyed));
  EXPECT_EQ(err.Text(), "amqp connection instance destroyed");
  wg_.Wait();  // the loop ends at its next wake-up although the context still runs
  EXPECT_TRUE(base::Is(c->IsOperational(), ErrDestroyed));
}

// A dropped connection, and a link that the broker detaches (as good as a lost connection), are
// noticed without a send: the reconnection loop connects again by itself, so no document has to
// fail on the dead connection or link first.
TEST_F(TransportTest, DroppedConnectionOrDetachedLinkIsNoticedWithoutASend) {
  struct Case {
    std::string command;
    bool check_down;  // a detached link leaves the transport up: the connection must go down
  } cases[] = {{"drop", false}, {"detach", true}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.command);
    PeerProcess peer;
    auto c = Open(peer);
    ASSERT_TRUE(c && SendOne(*c).Ok());
    ASSERT_TRUE(peer.WaitFor("connection"));
    ASSERT_TRUE(peer.Command(tc.command));
    if (tc.check_down) {
      EXPECT_TRUE(Eventually([&] { return base::Is(c->IsOperational(), ErrNoConnection); }));
    }
    EXPECT_TRUE(peer.WaitFor("connection", 3s));
    ASSERT_TRUE(WaitOperational(*c, 3s));
    EXPECT_TRUE(SendOne(*c).Ok());
  }
}

TEST_F(TransportTest, SendWhoseContextEndedIsNeverTransferred) {
  PeerProcess peer;
  auto c = Open(peer);
  ASSERT_TRUE(c && SendOne(*c, "link", "queue/a").Ok());
  ASSERT_TRUE(peer.WaitFor("message"));
  auto [ended, cancel] = base::Context::WithTimeout(base::Context::Background(), 0ms);
  proton::message late = Message("queue/late");
  base::Error err = c->SendWithOpts(ended, "link", "queue/a", late, nullptr);
  cancel();
  EXPECT_TRUE(base::Is(err, ErrSend));
  EXPECT_TRUE(base::Is(err, base::ErrDeadlineExceeded));
  ASSERT_TRUE(SendOne(*c, "link", "queue/next").Ok());
  auto next = peer.WaitFor("message");
  ASSERT_TRUE(next);
  EXPECT_EQ((*next)["subject"], "queue/next");
}

TEST_F(TransportTest, ConcurrentSendsSurviveADroppedConnection) {
  PeerProcess peer;
  auto c = Open(peer, WithTimeouts(2s, 0));
  ASSERT_TRUE(c && c->IsOperational().Ok());
  std::atomic<int> ok{0}, failed{0}, unexpected{0};
  std::atomic<bool> stop{false};
  {
    std::vector<std::jthread> senders;
    for (int t = 0; t < 64; ++t) {
      senders.emplace_back([&, t] {
        // Senders keep going until well after the drop, so that they notice it.
        for (int i = 0; i < 500 && !stop; ++i) {
          base::Error err = SendOne(*c, "link" + std::to_string(t % 4));
          if (err.Ok()) {
            ++ok;
          } else if (base::Is(err, ErrSend) || base::Is(err, ErrNoConnection)) {
            ++failed;
          } else {
            ++unexpected;
          }
        }
      });
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(peer.Command("drop"));
    std::this_thread::sleep_for(500ms);
    stop = true;
  }
  EXPECT_EQ(unexpected, 0);
  EXPECT_GT(ok, 0);
  EXPECT_GT(failed, 0);
  ASSERT_TRUE(WaitOperational(*c, 3s));
  EXPECT_TRUE(SendOne(*c).Ok());
}

}  // namespace
}  // namespace amqp
