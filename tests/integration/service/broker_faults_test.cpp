// Many clients at once through the built service: a burst of first documents attaches each link
// name once on one connection, and while the broker rejects, drops the connection, stops
// settling and restarts, no document is answered 200 unless the broker accepted its message.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <map>
#include <mutex>
#include <ostream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/service/service_fixture.h"

namespace service {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kMeasurementsPath[] = "/v1.0/TrainSystemsMonitoringDataMeasurements";

size_t CountStartingWith(const std::vector<std::string>& all, const std::string& prefix) {
  size_t n = 0;
  for (const auto& l : all) n += l.starts_with(prefix) ? 1 : 0;
  return n;
}

using BrokerFaultsTest = ServiceFixture;

TEST_F(BrokerFaultsTest, BurstOfFirstDocumentsAttachesEachLinkOnce) {
  const std::vector<std::pair<std::string, std::string>> kinds = {
      {"measurements", kMeasurementsPath},
      {"counters", "/v1.0/TrainSystemsMonitoringDataPerformanceCounters"},
      {"events", "/v1.0/TrainSystemsMonitoringDataConditionMonitoringEvents"},
      {"openevents", "/v1.0/TrainSystemsMonitoringEventSynchronisation"}};
  constexpr int kClients = 32;
  std::vector<int> status(kClients);
  std::latch start(kClients);
  {
    std::vector<std::jthread> clients;
    for (int i = 0; i < kClients; ++i) {
      const auto& [document, path] = kinds[i % kinds.size()];
      clients.emplace_back([&, i, body = SampleDocument(document), kind_path = path] {
        start.arrive_and_wait();
        status[i] = Post(kind_path, body);
      });
    }
  }
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(status[i], 200) << kinds[i % kinds.size()].first;
  std::vector<std::string> out;
  ASSERT_TRUE(Eventually(
      [&] {
        out = SplitLines(peer_->Output());
        return CountStartingWith(out, "outcome: ") + CountStartingWith(out, "  outcome: ") >=
               kClients;
      },
      20s))
      << peer_->Output();
  EXPECT_EQ(CountStartingWith(out, "connection:"), 1u) << peer_->Output();
  for (const std::string name : {"measurements", "counters", "events"}) {
    EXPECT_EQ(CountStartingWith(out, "attach: name=quba-tovri-vexa-" + name + ","), 1u)
        << name << "\n"
        << peer_->Output();
  }
  EXPECT_EQ(CountStartingWith(out, "detach"), 0u) << peer_->Output();
}

// NoLossSettings: the AMQP settings of a run beyond the service's defaults.
struct NoLossSettings {
  std::string name;
  std::string amqp_settings;
  friend void PrintTo(const NoLossSettings& s, std::ostream* os) { *os << s.name; }
};

// Sixteen clients post back to back while the broker goes through its faults, with two measurements
// enumeration files, so that every document takes the blocking way, a message for each file.
class BrokerFaultsNoLossTest : public ServiceFixture,
                               public ::testing::WithParamInterface<NoLossSettings> {
 protected:
  BrokerFaultsNoLossTest() {
    amqp_defaults_ = true;
    amqp_settings_ = GetParam().amqp_settings;
    measurements_files_ = 2;
  }
};

struct Answer {
  int64_t sequence;
  int status;
  double started;  // seconds since the clients began
};

// The broker accepts, rejects for 1 s, accepts, drops the connection, accepts, settles nothing
// for 3 s, accepts, is down for 2 s and comes back. No document is answered 200 unless the broker
// accepted its messages, and from 1 s after each fault ended until the next one, at least 95 % of
// the documents posted are answered 200.
TEST_P(BrokerFaultsNoLossTest, NoDocumentIsAnswered200UnlessTheBrokerAcceptedIt) {
  constexpr int kClients = 16;
  const std::string document = SampleDocument("measurements");
  const auto begin = Clock::now();
  auto since = [&] { return std::chrono::duration<double>(Clock::now() - begin).count(); };
  std::mutex mu;
  std::vector<Answer> answers;  // guarded by mu
  // A client's loop ends when its jthread is destroyed, also when an assertion below ends the
  // test early.
  std::vector<std::jthread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c](std::stop_token stop) {
      for (int64_t i = 0; !stop.stop_requested(); ++i) {
        int64_t sequence = (c + 1) * 1'000'000 + i;
        double started = since();
        int status = Post(kMeasurementsPath, WithSequence(document, sequence));
        std::lock_guard lock(mu);
        answers.push_back({sequence, status, started});
      }
    });
  }
  auto phase = [&](std::chrono::milliseconds d) {
    std::this_thread::sleep_for(d);
    return since();
  };
  // Each window runs from the end of a fault until the next one begins.
  struct Window {
    std::string after;
    double from = 0, to = 0;
  };
  std::vector<Window> windows;
  // How long the broker accepts after each fault. Two losses are there by design: after the
  // 2 s down, the reconnection's delays (500 ms, 1 s, 2 s, each spread by up to a fifth) bring
  // the attempt that succeeds 0.8 s to 2.2 s after the broker is back; and at three timeouts, a
  // connection made again while the broker still settles nothing gets its first messages left
  // unsettled too, and is made again once they time out. Together up to about 2 s of windows;
  // the windows are long enough that this alone cannot take the whole below 95 %.
  constexpr auto kAccepting = 12000ms;
  phase(2000ms);
  ASSERT_TRUE(peer_->Command("mode reject"));
  windows.push_back({"rejecting for 1 s", phase(1000ms)});
  ASSERT_TRUE(peer_->Command("mode accept"));
  windows.back().to = phase(kAccepting);
  ASSERT_TRUE(peer_->Command("drop"));
  windows.push_back({"a dropped connection", since()});
  windows.back().to = phase(kAccepting);
  ASSERT_TRUE(peer_->Command("mode ignore"));
  windows.push_back({"3 s without settlement", phase(3000ms)});
  ASSERT_TRUE(peer_->Command("mode accept"));
  windows.back().to = phase(kAccepting);
  auto first_peer = std::move(peer_);
  const double down_from = since();
  ASSERT_TRUE(first_peer->Stop()) << first_peer->Output();
  // The peer takes most of a second to start listening: it is started so that it listens again
  // about 2 s after it went.
  std::this_thread::sleep_for(1300ms);
  peer_ = std::make_unique<PrintPeer>(amqp_port_, dir_.Path());
  ASSERT_TRUE(peer_->Listening()) << peer_->Output();
  windows.push_back({"2 s down", since()});
  fmt::print("{}: the broker was down for {:.1f} s\n", GetParam().name,
             windows.back().from - down_from);
  windows.back().to = phase(kAccepting);
  for (auto& client : clients) client.request_stop();
  clients.clear();

  // Each document's messages, one for each file, were all accepted when it was answered 200.
  std::map<int64_t, int> accepted;
  for (PrintPeer* peer : {first_peer.get(), peer_.get()}) {
    for (const auto& m : PrintedMessages(peer->Output()))
      accepted[m.sequence] += m.outcome == "accept";
  }
  size_t ok = 0, lost = 0;
  for (const auto& a : answers) {
    if (a.status != 200) continue;
    ++ok;
    if (accepted[a.sequence] < measurements_files_) ++lost;
  }
  fmt::print(
      "{}: {} documents, {} answered 200, {} documents with a message accepted by the broker, {} "
      "answered 200 but not accepted\n",
      GetParam().name, answers.size(), ok, accepted.size(), lost);
  EXPECT_EQ(lost, 0u);
  EXPECT_GT(ok, 0u);

  // Availability: among the documents posted from 1 s after each fault ended until the next
  // fault, the share answered 200. A window ends a little before the next fault: documents in
  // flight when it begins may fail.
  constexpr double kInFlight = 0.25;
  size_t all = 0, passed = 0;
  for (const auto& w : windows) {
    size_t in = 0, in_passed = 0;
    for (const auto& a : answers) {
      if (a.started < w.from + 1 || a.started >= w.to - kInFlight) continue;
      ++in;
      in_passed += a.status == 200 ? 1 : 0;
    }
    fmt::print("{}: after {}: {} of {} documents answered 200\n", GetParam().name, w.after,
               in_passed, in);
    EXPECT_GT(in, 0u) << "after " << w.after;
    all += in;
    passed += in_passed;
  }
  const double availability = all ? static_cast<double>(passed) / static_cast<double>(all) : 0;
  fmt::print("{}: availability {:.2f} ({} of {})\n", GetParam().name, availability, passed, all);
  EXPECT_GE(availability, 0.95);

  std::vector<int> last(kClients, 0);
  for (const auto& a : answers) last[a.sequence / 1'000'000 - 1] = a.status;
  for (int c = 0; c < kClients; ++c) EXPECT_EQ(last[c], 200) << "client " << c;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, BrokerFaultsNoLossTest,
    ::testing::Values(NoLossSettings{"Short",
                                     "  send_timeout: 2s\n  max_timeouts_until_reconnect: 3\n"},
                      NoLossSettings{"Default", ""}),
    [](const auto& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace service
