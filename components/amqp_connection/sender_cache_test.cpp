// The sender cache and the connection state of AMQPConnection over a fake client: one attach
// per link name however many sends miss the cache at once, and a connection that goes away
// under the client is down at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "components/amqp_connection/amqp_connection.h"
#include "components/amqp_connection/testing/recorded_waits.h"
#include "components/logger/logger.h"
#include "components/logger/testing/captured_log.h"

namespace amqp_connection {
namespace {

using namespace std::chrono_literals;

// FakeBroker is what the fake clients of one test share: the attaches asked for, which the
// test finishes by hand, and the calls seen. Thread-safe.
class FakeBroker {
 public:
  LinkAttach Attach(const std::string& address) {
    std::lock_guard lock(mu_);
    LinkAttach attach{static_cast<int>(attaches_.size()) + 1, std::make_shared<Completion>()};
    attaches_.push_back(attach);
    addresses_.push_back(address);
    return attach;
  }
  // Finish completes the n-th attach (from 0) with err.
  void Finish(size_t n, base::Error err = {}) {
    std::shared_ptr<Completion> done;
    {
      std::lock_guard lock(mu_);
      done = attaches_.at(n).opened;
    }
    done->Complete(std::move(err));
  }
  size_t Attaches() {
    std::lock_guard lock(mu_);
    return attaches_.size();
  }
  std::vector<std::string> Addresses() {
    std::lock_guard lock(mu_);
    return addresses_;
  }
  void Record(std::vector<int>& into, int link) {
    std::lock_guard lock(mu_);
    into.push_back(link);
  }
  std::vector<int> Sent() {
    std::lock_guard lock(mu_);
    return sent;
  }
  std::vector<int> Closed() {
    std::lock_guard lock(mu_);
    return closed;
  }
  void HoldHeartbeat(std::function<void()> answered) {
    std::lock_guard lock(mu_);
    heartbeats_.push_back(std::move(answered));
  }
  // AnswerHeartbeats answers the heartbeats held, as the client thread would.
  void AnswerHeartbeats() {
    std::vector<std::function<void()>> held;
    {
      std::lock_guard lock(mu_);
      held.swap(heartbeats_);
    }
    for (auto& answered : held) answered();
  }

  std::atomic<int> dials{0};
  std::atomic<bool> throw_on_send{false};  // SendAsync throws before it takes the send
  std::function<void()> lose;              // the last dial's on_lost; set before Dial returns
  std::vector<int> sent;                   // guarded by mu_
  std::vector<int> closed;                 // guarded by mu_

 private:
  std::mutex mu_;
  std::vector<LinkAttach> attaches_;               // guarded by mu_
  std::vector<std::string> addresses_;             // guarded by mu_
  std::vector<std::function<void()>> heartbeats_;  // guarded by mu_
};

class FakeClient : public Client {
 public:
  explicit FakeClient(FakeBroker& broker) : broker_(broker) {}
  base::Error BeginSession(const base::Context&) override { return {}; }
  LinkAttach StartSender(const std::string& address, const SenderOptions&) override {
    return broker_.Attach(address);
  }
  base::Error Send(const base::Context&, int link, proton::message) override {
    broker_.Record(broker_.sent, link);
    return {};
  }
  void SendAsync(const base::Context&, int link, proton::message, base::Clock::time_point,
                 std::function<void(const base::Error&)> done) override {
    if (broker_.throw_on_send) throw std::bad_alloc();
    broker_.Record(broker_.sent, link);
    done({});
  }
  base::Error CloseSender(const base::Context&, int link) override {
    broker_.Record(broker_.closed, link);
    return {};
  }
  base::Error CloseSession(const base::Context&) override { return {}; }
  base::Error Close(const base::Context&) override { return {}; }
  void Abort() override {}
  void Heartbeat(std::function<void()> answered) override {
    broker_.HoldHeartbeat(std::move(answered));
  }

 private:
  FakeBroker& broker_;
};

class SenderCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logger::SetOutputs({});
    Config config;
    config.url = "amqp://127.0.0.1:5672";
    auto c = NewAMQPConnectionWithDialer(
        ctx_, wg_, config,
        [this](const base::Context&, const DialOptions&,
               std::function<void()> on_lost) -> base::Result<std::unique_ptr<Client>> {
          ++broker_.dials;
          broker_.lose = std::move(on_lost);
          return std::unique_ptr<Client>(new FakeClient(broker_));
        });
    ASSERT_TRUE(c.has_value());
    conn_ = *c;
    ASSERT_TRUE(conn_->IsOperational().Ok());
  }
  void TearDown() override {
    cancel_();
    wg_.Wait();
    if (conn_) (void)conn_->Close();  // the tests check closing where it matters
    logger::ResetDefaults();
  }

  base::Error Send(const std::string& name,
                   const base::Context& ctx = base::Context::Background()) {
    proton::message m;
    m.subject("s");
    return conn_->SendWithOpts(ctx, name, "pubsub/" + name, m, nullptr);
  }

  // WaitFor waits (bounded) until the broker has been asked for n attaches.
  bool WaitForAttaches(size_t n) {
    for (int i = 0; i < 500 && broker_.Attaches() < n; ++i) std::this_thread::sleep_for(2ms);
    return broker_.Attaches() >= n;
  }

  FakeBroker broker_;
  std::pair<base::Context, base::CancelFunc> scope_ =
      base::Context::WithCancel(base::Context::Background());
  base::Context ctx_ = scope_.first;
  base::CancelFunc cancel_ = scope_.second;
  base::WaitGroup wg_;
  std::shared_ptr<Connection> conn_;
};

TEST_F(SenderCacheTest, ConcurrentMissesShareOneAttach) {
  constexpr int kSenders = 16;
  std::vector<base::Error> errs(kSenders);
  std::vector<std::jthread> senders;
  for (int i = 0; i < kSenders; ++i) {
    senders.emplace_back([&, i] { errs[i] = Send(i % 2 ? "odd" : "even"); });
  }
  ASSERT_TRUE(WaitForAttaches(2));
  std::this_thread::sleep_for(50ms);  // let the other senders find the attaches under way
  broker_.Finish(0);
  broker_.Finish(1);
  senders.clear();
  for (const auto& err : errs) EXPECT_TRUE(err.Ok()) << err.Text();
  EXPECT_EQ(broker_.Attaches(), 2u);
  EXPECT_EQ(broker_.Sent().size(), static_cast<size_t>(kSenders));
  // Later sends take the cached links without waiting.
  EXPECT_TRUE(Send("odd").Ok());
  EXPECT_EQ(broker_.Attaches(), 2u);
}

TEST_F(SenderCacheTest, FailedAttachFailsEveryWaiterWithOneClassifiedError) {
  constexpr int kSenders = 4;
  std::vector<base::Error> errs(kSenders);
  std::vector<std::jthread> senders;
  for (int i = 0; i < kSenders; ++i) senders.emplace_back([&, i] { errs[i] = Send("l"); });
  ASSERT_TRUE(WaitForAttaches(1));
  std::this_thread::sleep_for(50ms);
  broker_.Finish(0, base::Error::New("amqp:not-found: no such address"));
  senders.clear();
  for (const auto& err : errs) {
    EXPECT_TRUE(base::Is(err, ErrSend));
    EXPECT_TRUE(base::Is(err, ErrAMQPError));
    EXPECT_EQ(err.Text(),
              "failed to send amqp message on address: getOrCreateSender amqp error detected: "
              "amqp:not-found: no such address");
  }
  EXPECT_EQ(broker_.Attaches(), 1u);
  EXPECT_TRUE(base::Is(conn_->IsOperational(), ErrNoConnection));
}

TEST_F(SenderCacheTest, AbandonedAttachIsCachedWhenItCompletesAndClosedAtTeardown) {
  auto [short_ctx, cancel] = base::Context::WithTimeout(base::Context::Background(), 20ms);
  base::Error err = Send("l", short_ctx);
  cancel();
  EXPECT_TRUE(base::Is(err, ErrSend));
  EXPECT_TRUE(base::Is(err, base::ErrDeadlineExceeded));
  EXPECT_TRUE(conn_->IsOperational().Ok());  // a timeout below the maximum keeps it up
  broker_.Finish(0);
  EXPECT_TRUE(Send("l").Ok());
  EXPECT_EQ(broker_.Attaches(), 1u);

  // An attach nobody waits for any more is still closed with the connection.
  auto [gone_ctx, cancel_gone] = base::Context::WithTimeout(base::Context::Background(), 20ms);
  (void)Send("other", gone_ctx);  // only the attach matters here
  cancel_gone();
  ASSERT_EQ(broker_.Attaches(), 2u);
  EXPECT_TRUE(conn_->Close().Ok());
  auto closed = broker_.Closed();
  std::sort(closed.begin(), closed.end());
  EXPECT_EQ(closed, (std::vector<int>{1, 2}));
}

TEST_F(SenderCacheTest, LostConnectionIsDownAtOnceAndReconnected) {
  broker_.lose();
  EXPECT_TRUE(base::Is(conn_->IsOperational(), ErrNoConnection));
  EXPECT_TRUE(base::Is(Send("l"), ErrNoConnection));
  for (int i = 0; i < 300 && !conn_->IsOperational().Ok(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(conn_->IsOperational().Ok());
  EXPECT_EQ(broker_.dials.load(), 2);
}

// A heartbeat is the client's while connected; while down or destroyed there is no client
// thread to be stuck, and it is answered at once.
TEST_F(SenderCacheTest, HeartbeatGoesToTheClientOnlyWhileConnected) {
  std::atomic<int> answered{0};
  auto count = [&answered] { ++answered; };
  conn_->Heartbeat(count);
  EXPECT_EQ(answered.load(), 0);  // until the client's thread comes to it
  broker_.AnswerHeartbeats();
  EXPECT_EQ(answered.load(), 1);

  broker_.lose();
  conn_->Heartbeat(count);
  EXPECT_EQ(answered.load(), 2);
  EXPECT_TRUE(conn_->Close().Ok());
  conn_->Heartbeat(count);
  EXPECT_EQ(answered.load(), 3);
}

// An outcome callback that throws still ends its send's operation: a teardown that waits for
// sends in flight does not wait for it for ever.
TEST_F(SenderCacheTest, ThrowingOutcomeCallbackStillEndsItsSend) {
  auto attached = std::async(std::launch::async, [this] { return Send("l"); });
  ASSERT_TRUE(WaitForAttaches(1));
  broker_.Finish(0);
  ASSERT_TRUE(attached.get().Ok());
  ASSERT_TRUE(conn_->CanSendAsync("l"));
  proton::message m;
  m.subject("s");
  EXPECT_THROW(conn_->SendAsync(base::Context::Background(), "l", "pubsub/l", m, nullptr,
                                [](const base::Error&) { throw std::runtime_error("boom"); }),
               std::runtime_error);
  auto closed = std::async(std::launch::async, [this] { return conn_->Close(); });
  ASSERT_EQ(closed.wait_for(10s), std::future_status::ready);  // a hang, not a speed
  EXPECT_TRUE(closed.get().Ok());
}

// Within a fifth of the nominal delay either way: the loop spreads its delays at random.
::testing::AssertionResult Near(base::Duration got, std::chrono::milliseconds nominal) {
  if (got >= nominal * 4 / 5 && got <= nominal * 6 / 5) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << std::chrono::duration_cast<std::chrono::milliseconds>(got).count()
         << "ms is not within a fifth of " << nominal.count() << "ms";
}

// A send that throws before the client took it (out of memory, say) still ends its operation.
TEST_F(SenderCacheTest, SendThatThrowsBeforeItIsTakenStillEndsItsOperation) {
  auto attached = std::async(std::launch::async, [this] { return Send("l"); });
  ASSERT_TRUE(WaitForAttaches(1));
  broker_.Finish(0);
  ASSERT_TRUE(attached.get().Ok());
  broker_.throw_on_send = true;
  proton::message m;
  m.subject("s");
  bool called = false;
  EXPECT_THROW(conn_->SendAsync(base::Context::Background(), "l", "pubsub/l", m, nullptr,
                                [&called](const base::Error&) { called = true; }),
               std::bad_alloc);
  EXPECT_FALSE(called);
  auto closed = std::async(std::launch::async, [this] { return conn_->Close(); });
  ASSERT_EQ(closed.wait_for(10s), std::future_status::ready);  // a hang, not a speed
  EXPECT_TRUE(closed.get().Ok());
}

// The delays between reconnection attempts grow while the attempts fail, and start over once
// the connection is made again and lost again; while it is up, the loop waits for no delay.
TEST(ReconnectionLoopTest, DelaysStartOverOnceConnectedAgain) {
  logger::CapturedLog log(logger::Level::kDebug);
  FakeBroker broker;
  base::WaitGroup wg;
  RecordedWaits waits(10);
  Config config;
  config.url = "amqp://127.0.0.1:5672";
  // The first connect and the first reconnection fail; the second reconnection succeeds.
  auto c = NewAMQPConnectionWithDialer(
      base::Context::Background(), wg, config,
      [&](const base::Context&, const DialOptions&,
          std::function<void()> on_lost) -> base::Result<std::unique_ptr<Client>> {
        if (++broker.dials <= 2) return base::Fail(base::Error::New("connection refused"));
        broker.lose = std::move(on_lost);
        return std::unique_ptr<Client>(new FakeClient(broker));
      },
      waits.Wait());
  ASSERT_TRUE(c.has_value());
  std::vector<base::Duration> delays = waits.Delays(2);
  ASSERT_EQ(delays.size(), 2u);
  EXPECT_TRUE(Near(delays[0], 500ms));
  EXPECT_TRUE(Near(delays[1], 1000ms));
  for (int i = 0; i < 500 && !(*c)->IsOperational().Ok(); ++i) std::this_thread::sleep_for(2ms);
  ASSERT_TRUE((*c)->IsOperational().Ok());
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(waits.Delays(0).size(), 2u) << "no wait while connected";

  // Lost again: the loop wakes at once and tries after the first delay again.
  broker.lose();
  delays = waits.Delays(3);
  ASSERT_EQ(delays.size(), 3u);
  EXPECT_TRUE(Near(delays[2], 500ms));
  for (int i = 0; i < 500 && !(*c)->IsOperational().Ok(); ++i) std::this_thread::sleep_for(2ms);
  EXPECT_TRUE((*c)->IsOperational().Ok());
  EXPECT_EQ(broker.dials.load(), 4);

  // Close ends the loop without another wait.
  EXPECT_TRUE((*c)->Close().Ok());
  wg.Wait();
  EXPECT_EQ(waits.Delays(0).size(), 3u);
  size_t reestablished = 0;
  for (const auto& e : log.Entries()) reestablished += e.message == "session re-established";
  EXPECT_EQ(reestablished, 2u);
}

}  // namespace
}  // namespace amqp_connection
