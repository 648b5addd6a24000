// The built service at its default AMQP settings (a 5 s send timeout) while the broker fails:
// it is back within moments after a rejected message or a dropped connection, exits at once on
// SIGTERM, keeps its deadlines when the wall clock is stepped, sends nothing late whose document
// was answered 500, and answers every document exactly once while the connection churns.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <mutex>
#include <optional>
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

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// CountMessages gives how many messages the peer has printed.
size_t CountMessages(const std::string& output) {
  size_t n = 0;
  for (size_t at = output.find("message "); at != std::string::npos;
       at = output.find("message ", at + 1)) {
    n += at == 0 || output[at - 1] == '\n' ? 1 : 0;
  }
  return n;
}

// ResidentKiB gives the process's resident memory, 0 when it cannot be read.
long ResidentKiB(pid_t pid) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

class BrokerRecoveryTest : public ServiceFixture {
 protected:
  BrokerRecoveryTest() { amqp_defaults_ = true; }

  // PostAll posts the document from the clients at once and gives each answer's status and the
  // seconds it took.
  std::vector<std::pair<int, double>> PostAll(int clients) {
    const std::string document = SampleDocument("measurements");
    std::vector<std::pair<int, double>> answers(clients);
    std::latch start(clients);
    std::vector<std::jthread> threads;
    for (int i = 0; i < clients; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        auto begin = Clock::now();
        answers[i].first = Post(kMeasurementsPath, document);
        answers[i].second = SecondsSince(begin);
      });
    }
    threads.clear();
    return answers;
  }

  // SecondsUntil200 posts the document (the sample one when empty) back to back until one is
  // answered 200 and gives how long that took; a large number when none is within 20 s.
  double SecondsUntil200(std::string document = "") {
    if (document.empty()) document = SampleDocument("measurements");
    auto begin = Clock::now();
    while (SecondsSince(begin) < 20) {
      if (Post(kMeasurementsPath, document) == 200) return SecondsSince(begin);
    }
    return 1e9;
  }
};

// After a rejected message or a dropped connection the service is back, answering 200, within
// the reconnection loop's wake-up and a connect; on SIGTERM it exits at once, although each send
// leaves a deadline behind that runs for the send timeout.
TEST_F(BrokerRecoveryTest, BackAtOnceAfterAFaultAndExitsAtOnceOnSigterm) {
  const std::string document = SampleDocument("measurements");
  ASSERT_EQ(Post(kMeasurementsPath, document), 200) << service_->Output();
  struct Case {
    std::string name;
    std::vector<std::string> commands;  // before the document that fails
    int failed_status;                  // its answer; 0: not checked (a drop may come first)
  } cases[] = {
      {"one rejected message", {"mode reject"}, 500},
      {"a dropped connection", {"drop"}, 0},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Post(kMeasurementsPath, document), 200);
    for (const auto& command : tc.commands) ASSERT_TRUE(peer_->Command(command));
    int status = Post(kMeasurementsPath, document);
    if (tc.failed_status) {
      EXPECT_EQ(status, tc.failed_status);
    }
    ASSERT_TRUE(peer_->Command("mode accept"));
    const double back = SecondsUntil200();
    fmt::print("after {}: back to 200 in {:.3f} s\n", tc.name, back);
    EXPECT_LT(back, 4.0) << service_->Output();  // rules out a wait for the timeout, 5 s
  }

  // SIGTERM while eight clients post back to back. A client's loop ends when its jthread is
  // destroyed, also when an assertion ends the test early.
  std::atomic<int> accepted{0};
  std::vector<std::jthread> clients;
  for (int c = 0; c < 8; ++c) {
    clients.emplace_back([&](std::stop_token stop) {
      while (!stop.stop_requested()) accepted += Post(kMeasurementsPath, document) == 200;
    });
  }
  std::this_thread::sleep_for(1s);
  auto begin = Clock::now();
  service_->Signal(SIGTERM);
  EXPECT_EQ(service_->Wait(30s), 0) << service_->Output();
  const double exited = SecondsSince(begin);
  clients.clear();
  fmt::print("exit after SIGTERM under load ({} documents answered 200 before) in {:.3f} s\n",
             accepted.load(), exited);
  EXPECT_GT(accepted.load(), 0);
  EXPECT_LT(exited, 4.0) << service_->Output();  // rules out a wait for a send's timeout
  service_.reset();
}

// The churning broker: it drops the connection every 50 ms for 10 s while eight clients post,
// each document with a sequence number of its own. Every document gets one answer, 200 or 500;
// every 200 is a message the broker accepted; the service answers 200 once the broker stays;
// and once it has stopped, no message has arrived after the last document's.
TEST_F(BrokerRecoveryTest, EveryDocumentIsAnsweredOnceWhileTheConnectionChurns) {
  const std::string document = SampleDocument("measurements");
  ASSERT_EQ(Post(kMeasurementsPath, document), 200);
  std::mutex mu;
  std::map<int64_t, int> statuses;  // guarded by mu: each document's answer
  {
    // A client's loop ends when its jthread is destroyed, also when an assertion below ends the
    // test early.
    std::vector<std::jthread> clients;
    for (int c = 0; c < 8; ++c) {
      clients.emplace_back([&, c](std::stop_token stop) {
        for (int64_t i = 0; !stop.stop_requested(); ++i) {
          const int64_t sequence = (c + 1) * 1'000'000 + i;
          auto r = http_server::testing::Request(
              ingest_port_, JSONPost(kMeasurementsPath, WithSequence(document, sequence)), 30s);
          std::lock_guard lock(mu);
          statuses[sequence] = r.status;
        }
      });
    }
    const auto until = Clock::now() + 10s;
    while (Clock::now() < until) {
      ASSERT_TRUE(peer_->Command("drop"));
      std::this_thread::sleep_for(50ms);
    }
  }
  constexpr int64_t kLast = 99'000'000;
  EXPECT_LT(SecondsUntil200(WithSequence(document, kLast)), 3.0) << service_->Output();
  service_->Signal(SIGTERM);
  EXPECT_EQ(service_->Wait(30s), 0) << service_->Output();
  service_.reset();
  // The service closed its connection after its last message: the peer has read them all when
  // it reports the close.
  EXPECT_TRUE(Eventually(
      [&] {
        auto lines = SplitLines(peer_->Output());
        return !lines.empty() && lines.back() == "closed";
      },
      10s))
      << peer_->Output();

  std::set<int64_t> accepted;
  bool after_last = false;
  for (const auto& m : PrintedMessages(peer_->Output())) {
    EXPECT_FALSE(after_last) << "message " << m.sequence << " arrived after the last document's";
    after_last = after_last || m.sequence == kLast;
    if (m.outcome == "accept") accepted.insert(m.sequence);
  }
  EXPECT_TRUE(after_last) << "the last document's message is missing";
  size_t ok = 0, failed = 0;
  for (const auto& [sequence, status] : statuses) {
    EXPECT_TRUE(status == 200 || status == 500) << "document " << sequence << ": " << status;
    ok += status == 200;
    failed += status == 500;
    if (status == 200) {
      EXPECT_TRUE(accepted.contains(sequence))
          << "document " << sequence << " answered 200, its message not accepted";
    }
  }
  fmt::print("while churning: {} documents, {} answered 200, {} answered 500\n", statuses.size(),
             ok, failed);
  EXPECT_GT(ok, 0u);
}

// AsanOptions gives ASAN_OPTIONS for a child with the option added.
std::string AsanOptions(const std::string& option) {
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  return "ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") + option;
}

class CreditTest : public BrokerRecoveryTest {
 protected:
  // Freed memory goes back at once, so that resident memory shows what is held.
  CreditTest() { service_env_ = {AsanOptions("quarantine_size_mb=0")}; }
};

// A broker that grants no credit: each document waits its whole send timeout and is answered
// 500, memory stays flat however many wait, and when credit comes none of those messages goes
// out.
TEST_F(CreditTest, NothingAnswered500GoesOutWhenCreditComes) {
  const std::string document = SampleDocument("measurements");
  ASSERT_EQ(Post(kMeasurementsPath, document), 200);
  ASSERT_FALSE(NextMessage().empty());
  // The link of the first connection keeps the credit it has: the next connection attaches its
  // link again, and gets none.
  ASSERT_TRUE(peer_->Command("credit none"));
  ASSERT_TRUE(peer_->Command("drop"));
  auto connections = [&] {
    size_t n = 0;
    for (const auto& line : SplitLines(peer_->Output())) n += line.starts_with("connection:");
    return n;
  };
  ASSERT_TRUE(Eventually([&] { return connections() == 2; }, 5s)) << peer_->Output();
  const size_t before = CountMessages(peer_->Output());

  constexpr int kClients = 32;
  long first_wave_kib = 0;
  for (int wave = 0; wave < 3; ++wave) {
    for (const auto& [status, seconds] : PostAll(kClients)) {
      EXPECT_EQ(status, 500);
      EXPECT_GT(seconds, 4.0);  // waited for credit the whole send timeout
      EXPECT_LT(seconds, 7.0);
    }
    if (wave == 0) first_wave_kib = ResidentKiB(service_->Pid());
  }
  const long last_wave_kib = ResidentKiB(service_->Pid());
  fmt::print(
      "resident memory while credit is withheld: {} KiB after the first wave of {}, {} KiB "
      "after the third\n",
      first_wave_kib, kClients, last_wave_kib);
  EXPECT_LT(last_wave_kib - first_wave_kib, 8 * 1024);

  ASSERT_TRUE(peer_->Command("credit grant"));
  EXPECT_EQ(Post(kMeasurementsPath, document), 200) << service_->Output();
  std::this_thread::sleep_for(500ms);
  // Only the document that passed arrived: none of those answered 500.
  EXPECT_EQ(CountMessages(peer_->Output()) - before, 1u) << peer_->Output();
}

// FaketimeLibrary gives the path of Debian's libfaketime (multi-threaded), empty when missing.
std::string FaketimeLibrary() {
  std::error_code ec;
  for (const auto& dir : std::filesystem::directory_iterator("/usr/lib", ec)) {
    auto candidate = dir.path() / "faketime" / "libfaketimeMT.so.1";
    if (std::filesystem::exists(candidate, ec)) return candidate.string();
  }
  return "";
}

// The wall clock steps back an hour while documents wait on a broker that never settles: each
// is still answered 500 once its send timeout has passed on the steady clock.
class ClockStepTest : public BrokerRecoveryTest {
 protected:
  ClockStepTest() : clock_file_(dir_ / "faketime.rc") {
    std::ofstream(clock_file_) << "+0\n";
    service_env_ = {"LD_PRELOAD=" + FaketimeLibrary(),
                    "FAKETIME_TIMESTAMP_FILE=" + clock_file_.string(), "FAKETIME_NO_CACHE=1",
                    "FAKETIME_DONT_FAKE_MONOTONIC=1", "FAKETIME_DONT_RESET=1"};
    // The sanitizer runtime must come first among the libraries; here it does not.
    service_env_.push_back(AsanOptions("verify_asan_link_order=0"));
  }
  std::filesystem::path clock_file_;
};

// LineTime gives the time of a text log line (time="2025-07-10T14:35:28.123+02:00"), none when
// the line has none.
std::optional<std::chrono::system_clock::time_point> LineTime(const std::string& line) {
  const std::string key = "time=\"";
  auto at = line.find(key);
  if (at == std::string::npos) return std::nullopt;
  const std::string text =
      line.substr(at + key.size(), line.find('"', at + key.size()) - at - key.size());
  std::tm tm{};
  const char* rest = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
  if (rest == nullptr) return std::nullopt;
  if (*rest == '.') rest += std::strspn(rest + 1, "0123456789") + 1;
  int offset_minutes = 0;
  if (*rest == '+' || *rest == '-') {
    int hours = 0, minutes = 0;
    if (std::sscanf(rest + 1, "%2d:%2d", &hours, &minutes) != 2) return std::nullopt;
    offset_minutes = (*rest == '-' ? -1 : 1) * (hours * 60 + minutes);
  } else if (*rest != 'Z') {
    return std::nullopt;
  }
  return std::chrono::system_clock::from_time_t(timegm(&tm)) - std::chrono::minutes(offset_minutes);
}

TEST_F(ClockStepTest, DeadlinesKeepTheSteadyClockWhenTheWallClockStepsBack) {
  ASSERT_FALSE(FaketimeLibrary().empty()) << "Debian's faketime package is not installed";
  const std::string document = SampleDocument("measurements");
  ASSERT_EQ(Post(kMeasurementsPath, document), 200) << service_->Output();
  ASSERT_TRUE(peer_->Command("mode ignore"));
  std::jthread step([&] {
    std::this_thread::sleep_for(1s);
    std::ofstream(clock_file_) << "-1h\n";
  });
  for (const auto& [status, seconds] : PostAll(8)) {
    EXPECT_EQ(status, 500);
    EXPECT_LT(seconds, 6.0);  // the send timeout and a second: a bound for the wait of an hour
  }
  step.join();
  // The clock did step: the service's last line is an hour behind this process's clock.
  auto lines = service_->Lines();
  auto last = std::find_if(lines.rbegin(), lines.rend(),
                           [](const std::string& l) { return LineTime(l).has_value(); });
  ASSERT_NE(last, lines.rend()) << service_->Output();
  const auto behind = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now() - *LineTime(*last));
  EXPECT_GT(behind, 55min) << *last;
  EXPECT_LT(behind, 65min) << *last;
  ASSERT_TRUE(peer_->Command("mode accept"));
  EXPECT_LT(SecondsUntil200(), 3.0);
}

}  // namespace
}  // namespace service
