// Many clients at once through the built service: a burst of first documents attaches each link
// name once on one connection, and while the broker rejects, drops the connection, stops
// settling and restarts, no document is answered 200 unless the broker accepted its message.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <mutex>
#include <set>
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

// AcceptedSequences gives the "sequence" property of every message the peer accepted.
void AcceptedSequences(const std::string& output, std::set<int64_t>& into) {
  int64_t sequence = -1;
  for (const auto& raw : SplitLines(output)) {
    std::string_view l = raw;
    while (!l.empty() && l.front() == ' ') l.remove_prefix(1);
    if (l.starts_with("message ")) sequence = -1;
    if (l.starts_with("sequence: long ")) sequence = std::stoll(std::string(l.substr(15)));
    if (l == "outcome: accept" && sequence >= 0) into.insert(sequence);
  }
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

// NoLossSettings: the send timeout a run uses, and how long the broker then accepts again after
// it stopped settling (the documents it left unsettled wait their send timeout first).
struct NoLossSettings {
  std::string name;
  std::string send_timeout;  // empty: the service's default, 5 s, with every AMQP default
  std::chrono::milliseconds accepting_after_silence;
};

// Runs with a short send timeout, so that a broker that stops settling is noticed within the
// test's phases, and at the service's defaults.
class BrokerFaultsNoLossTest : public ServiceFixture,
                               public ::testing::WithParamInterface<NoLossSettings> {
 protected:
  BrokerFaultsNoLossTest() {
    send_timeout_ = GetParam().send_timeout;
    amqp_defaults_ = send_timeout_.empty();
  }
};

struct Answer {
  int64_t sequence;
  int status;
  double started;  // seconds since the clients began
};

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
        int status =
            Post(kMeasurementsPath, Replaced(document, R"("sequenceNumber": 7)",
                                             fmt::format(R"("sequenceNumber": {})", sequence)));
        {
          std::lock_guard lock(mu);
          answers.push_back({sequence, status, started});
        }
        // A sender that was refused waits a little before its next document.
        if (status != 200) std::this_thread::sleep_for(50ms);
      }
    });
  }
  auto phase = [&](std::chrono::milliseconds d) {
    std::this_thread::sleep_for(d);
    return since();
  };
  phase(2000ms);
  ASSERT_TRUE(peer_->Command("mode reject"));
  const double reject_to = phase(1000ms);
  ASSERT_TRUE(peer_->Command("mode accept"));
  const double drop_at = phase(2500ms);
  ASSERT_TRUE(peer_->Command("drop"));
  const double ignore_from = phase(2500ms);
  ASSERT_TRUE(peer_->Command("mode ignore"));
  const double ignore_to = phase(3000ms);
  ASSERT_TRUE(peer_->Command("mode accept"));
  const double gone_at = phase(GetParam().accepting_after_silence);
  auto first_peer = std::move(peer_);
  ASSERT_TRUE(first_peer->Stop()) << first_peer->Output();
  const double back_at = phase(2000ms);
  peer_ = std::make_unique<PrintPeer>(amqp_port_, dir_.Path());
  ASSERT_TRUE(peer_->Listening()) << peer_->Output();
  // Longer than the reconnection loop's longest delay (5 s) and a connect: a broker that comes
  // back just after a failed attempt (a slow start of the peer) is only tried again that late.
  phase(7000ms);
  for (auto& client : clients) client.request_stop();
  clients.clear();

  std::set<int64_t> accepted;
  AcceptedSequences(first_peer->Output(), accepted);
  AcceptedSequences(peer_->Output(), accepted);
  size_t ok = 0, lost = 0;
  for (const auto& a : answers) {
    if (a.status != 200) continue;
    ++ok;
    if (!accepted.contains(a.sequence)) ++lost;
  }
  fmt::print(
      "{} documents, {} answered 200, {} accepted by the broker, {} answered 200 but not "
      "accepted\n",
      answers.size(), ok, accepted.size(), lost);
  EXPECT_EQ(lost, 0u);
  EXPECT_GT(ok, 0u);

  // From 1 s after each fault ended until the next one, nearly every document passes.
  // A window ends a little before the next fault: documents in flight when it begins may fail.
  constexpr double kInFlight = 0.25;
  struct Window {
    std::string after;
    double from, to;
  } windows[] = {{"rejecting", reject_to + 1, drop_at - kInFlight},
                 {"a dropped connection", drop_at + 1, ignore_from - kInFlight},
                 {"not settling", ignore_to + 1, gone_at - kInFlight}};
  for (const auto& w : windows) {
    size_t all = 0, passed = 0;
    for (const auto& a : answers) {
      if (a.started < w.from || a.started >= w.to) continue;
      ++all;
      passed += a.status == 200 ? 1 : 0;
    }
    double share = all ? 100.0 * static_cast<double>(passed) / static_cast<double>(all) : 0;
    fmt::print("after {}: {} of {} documents answered 200 ({:.1f} %)\n", w.after, passed, all,
               share);
    EXPECT_GE(share, 95.0) << "after " << w.after;
  }

  // The broker that came back takes documents again.
  size_t after_back = 0;
  for (const auto& a : answers) after_back += a.started >= back_at && a.status == 200 ? 1 : 0;
  fmt::print("after the broker came back: {} documents answered 200\n", after_back);
  EXPECT_GT(after_back, 0u);
  std::vector<int> last(kClients, 0);
  for (const auto& a : answers) last[a.sequence / 1'000'000 - 1] = a.status;
  for (int c = 0; c < kClients; ++c) EXPECT_EQ(last[c], 200) << "client " << c;
}

INSTANTIATE_TEST_SUITE_P(SendTimeouts, BrokerFaultsNoLossTest,
                         ::testing::Values(NoLossSettings{"Short", "500ms", 3000ms},
                                           NoLossSettings{"Default", "", 8000ms}),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace service
