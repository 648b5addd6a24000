// The transport at its default settings (a 5 s send timeout) against the peer: teardown never
// waits for a send's deadline, a message whose sender gave up never goes out later, and every
// asynchronous send is answered exactly once while the connection churns.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>
#include <vector>

#include "tests/integration/amqp/testing/transport_fixture.h"

namespace amqp {
namespace {

using amqp_connection::ErrNoConnection;
using amqp_connection::ErrSend;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int64_t kMarker = 1'000'000'000;  // the sequence of a message sent last

// Sequenced is the test message with the application property "sequence", which the peer
// reports for each message it receives.
proton::message Sequenced(int64_t sequence) {
  auto m = amqp_connection::NewMessageBuilder()
               .WithTo("queue/a")
               .WithSubject("queue/a")
               .WithProperty("sequence", sequence)
               .WithPayload(dynamic::Map{{"k", int64_t{1}}})
               .Build();
  return m ? *m : proton::message();
}

// AsyncOutcomes sends messages numbered 1, 2, ... in the property "sequence" and records every
// outcome each send is given, by its number. The record outlives the object, for outcomes that
// come while a connection is closed after the test. Thread-safe.
class AsyncOutcomes {
 public:
  // Send starts one asynchronous send; false when the link was not ready for it.
  bool Send(Connection& c, const base::Context& ctx, const std::string& name = "link") {
    if (!c.CanSendAsync(name)) return false;
    const int64_t sequence = record_->Start();
    c.SendAsync(
        ctx, name, "queue/a", Sequenced(sequence), nullptr,
        [record = record_, sequence](const base::Error& err) { record->Finish(sequence, err); });
    return true;
  }
  // SendBlocking sends one the blocking way and records its outcome.
  void SendBlocking(Connection& c, const std::string& name = "link") {
    const int64_t sequence = record_->Start();
    proton::message m = Sequenced(sequence);
    record_->Finish(sequence,
                    c.SendWithOpts(base::Context::Background(), name, "queue/a", m, nullptr));
  }
  // Wait waits until every started send has an outcome; false when one is missing.
  bool Wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(record_->mu);
    return record_->cv.wait_for(lock, timeout,
                                [&] { return record_->answered.size() >= record_->started; });
  }
  size_t Started() {
    std::lock_guard lock(record_->mu);
    return record_->started;
  }
  // Outcomes gives every outcome in the order they came.
  std::vector<base::Error> Outcomes() {
    std::lock_guard lock(record_->mu);
    std::vector<base::Error> all;
    for (const auto& [sequence, err] : record_->outcomes) all.push_back(err);
    return all;
  }
  // BySequence gives each send's outcomes: one each, unless a send was answered twice or never.
  std::map<int64_t, std::vector<base::Error>> BySequence() {
    std::lock_guard lock(record_->mu);
    std::map<int64_t, std::vector<base::Error>> all;
    for (int64_t s = 1; s <= static_cast<int64_t>(record_->started); ++s) all[s];
    for (const auto& [sequence, err] : record_->outcomes) all[sequence].push_back(err);
    return all;
  }

 private:
  struct Record {
    int64_t Start() {
      std::lock_guard lock(mu);
      return static_cast<int64_t>(++started);
    }
    void Finish(int64_t sequence, const base::Error& err) {
      std::lock_guard lock(mu);
      outcomes.emplace_back(sequence, err);
      answered.insert(sequence);
      cv.notify_all();
    }

    std::mutex mu;
    std::condition_variable cv;
    size_t started = 0;                                     // guarded by mu
    std::set<int64_t> answered;                             // guarded by mu
    std::vector<std::pair<int64_t, base::Error>> outcomes;  // guarded by mu, in arrival order
  };
  std::shared_ptr<Record> record_ = std::make_shared<Record>();
};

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
  // Bounds that rule out a wait for the deadline (5 s), not speeds: the loop looks every 500 ms.
  EXPECT_LT(Seconds([&] { EXPECT_TRUE(WaitOperational(*c, 10s)); }), 4.0);
  ASSERT_TRUE(SendOne(*c).Ok());
  ASSERT_TRUE(sends.Send(*c, base::Context::Background()));
  ASSERT_TRUE(sends.Wait(10s));
  EXPECT_TRUE(sends.Outcomes().at(2).Ok());

  base::Error closed;
  EXPECT_LT(Seconds([&] { closed = c->Close(); }), 4.0);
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

  // A message sent after the grant goes out behind any that waited on the link: when it has
  // arrived, a message whose sender gave up would have arrived before it.
  ASSERT_TRUE(peer.Command("credit grant"));
  proton::message marker = Sequenced(kMarker);
  ASSERT_TRUE(
      c->SendWithOpts(base::Context::Background(), "link", "queue/a", marker, nullptr).Ok());
  // The peer's lines come in the order of its messages: once the marker's has been read, so
  // has that of any message before it.
  auto first = peer.WaitFor("message");
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["sequence"], kMarker) << first->dump();
  while (peer.Count("message") > 0)
    ADD_FAILURE() << "went out: " << peer.WaitFor("message")->dump();

  // Credit that comes while a message waits lets it go.
  ASSERT_TRUE(peer.Command("credit none"));
  ASSERT_TRUE(SendOne(*c).Ok());  // credit granted before is still there
  ASSERT_TRUE(peer.WaitFor("message"));
  std::future<base::Error> waiting = std::async(std::launch::async, [&] { return SendOne(*c); });
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(peer.Command("credit grant"));
  EXPECT_TRUE(waiting.get().Ok());
}

// The peer drops the connection every 50 ms while eight threads send: every send is answered
// exactly once, also those handed over while a connection ended; every success is a message the
// peer accepted; and once the connection is closed, no message has come after the last one.
TEST_F(TransportTest, EverySendIsAnsweredOnceWhileTheConnectionChurns) {
  PeerProcess peer;
  auto c = Open(peer);
  ASSERT_TRUE(c && SendOne(*c).Ok());
  ASSERT_TRUE(peer.WaitFor("message"));
  AsyncOutcomes sends;
  {
    // A thread's loop ends when its jthread is destroyed, also when an assertion below ends the
    // test early.
    std::vector<std::jthread> senders;
    for (int t = 0; t < 8; ++t) {
      senders.emplace_back([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
          // Down or without a link, a document takes the blocking way.
          if (!sends.Send(*c, base::Context::Background())) sends.SendBlocking(*c);
          std::this_thread::sleep_for(1ms);
        }
      });
    }
    const auto until = Clock::now() + 5s;
    while (Clock::now() < until) {
      ASSERT_TRUE(peer.Command("drop"));
      std::this_thread::sleep_for(50ms);
    }
  }
  EXPECT_TRUE(sends.Wait(10s)) << sends.Outcomes().size() << " of " << sends.Started();
  EXPECT_GT(sends.Started(), 0u);
  ASSERT_TRUE(WaitOperational(*c, 10s));
  proton::message marker = Sequenced(kMarker);
  EXPECT_TRUE(
      c->SendWithOpts(base::Context::Background(), "link", "queue/a", marker, nullptr).Ok());
  EXPECT_TRUE(c->Close().Ok());
  ASSERT_TRUE(peer.WaitFor("closed", 10s)) << "the last connection was not closed";

  // Every message the peer received, up to the marker; none may follow it.
  std::set<int64_t> accepted;
  bool marked = false;
  while (auto m = peer.WaitFor("message", 0ms)) {
    if (!(*m)["sequence"].is_number_integer()) continue;
    const int64_t sequence = (*m)["sequence"].get<int64_t>();
    EXPECT_FALSE(marked) << "after the last message: " << m->dump();
    marked = marked || sequence == kMarker;
    if ((*m)["mode"] == "accept") accepted.insert(sequence);
  }
  EXPECT_TRUE(marked);
  size_t succeeded = 0;
  for (const auto& [sequence, outcomes] : sends.BySequence()) {
    ASSERT_EQ(outcomes.size(), 1u) << "send " << sequence;
    if (!outcomes[0].Ok()) continue;
    ++succeeded;
    EXPECT_TRUE(accepted.contains(sequence)) << "send " << sequence << " succeeded unaccepted";
  }
  fmt::print("while churning: {} sends, {} succeeded, {} messages accepted by the peer\n",
             sends.Started(), succeeded, accepted.size());
}

}  // namespace
}  // namespace amqp
