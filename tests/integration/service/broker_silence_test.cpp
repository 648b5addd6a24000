// The built service when the path to the broker dies without a word, as it does in a tunnel or
// behind an expired NAT entry: the connection stays open and nothing more comes through it. The
// service answers 200 again on a new connection within seconds and exits on SIGTERM within its
// bound; a broker that withheld credit for longer than the send timeout leaves nothing behind
// that holds the next exit.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <mutex>
#include <optional>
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
// What the package configures beyond the defaults: a new connection after three send timeouts
// in a row.
constexpr char kPackaged[] = "  max_timeouts_until_reconnect: 3\n";

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// PostingClients post the document back to back, each on a thread of its own, and record every
// answer. Their loops end when the object goes, also when an assertion ends a test early.
// Thread-safe.
class PostingClients {
 public:
  PostingClients(int port, int clients, const std::string& document) {
    for (int c = 0; c < clients; ++c) {
      threads_.emplace_back([this, port, document](std::stop_token stop) {
        while (!stop.stop_requested()) {
          const auto posted = Clock::now();
          const int status =
              http_server::testing::Request(port, JSONPost(kMeasurementsPath, document)).status;
          std::lock_guard lock(mu_);
          answers_.push_back({posted, Clock::now(), status});
        }
      });
    }
  }

  // Stop asks every client to post no more; those waiting for an answer still take it.
  void Stop() {
    for (auto& t : threads_) t.request_stop();
  }
  // SecondsTo200 gives the seconds from `from` until the first 200 to a document posted after
  // it; none before one came.
  std::optional<double> SecondsTo200(Clock::time_point from) {
    std::lock_guard lock(mu_);
    std::optional<double> first;
    for (const auto& a : answers_) {
      if (a.status != 200 || a.posted < from) continue;
      double seconds = std::chrono::duration<double>(a.answered - from).count();
      if (!first || seconds < *first) first = seconds;
    }
    return first;
  }
  // Answered counts the answers of the status to documents posted after `from`.
  size_t Answered(int status, Clock::time_point from) {
    std::lock_guard lock(mu_);
    size_t n = 0;
    for (const auto& a : answers_) n += a.status == status && a.posted >= from;
    return n;
  }

 private:
  struct Answer {
    Clock::time_point posted;
    Clock::time_point answered;
    int status;
  };
  std::mutex mu_;
  std::vector<Answer> answers_;  // guarded by mu_
  std::vector<std::jthread> threads_;
};

// SilenceCase: the AMQP settings of a run beyond the service's defaults, and the bound.
struct SilenceCase {
  std::string name;
  std::string amqp_settings;
  double bound;  // seconds
  friend void PrintTo(const SilenceCase& c, std::ostream* os) { *os << c.name; }
};

class SilentConnectionTest : public ServiceFixture,
                             public ::testing::WithParamInterface<SilenceCase> {
 protected:
  SilentConnectionTest() {
    amqp_defaults_ = true;
    amqp_settings_ = GetParam().amqp_settings;
    peer_relay_ = true;
  }
};

// Four clients post while the connection goes silent: the documents on it fail, and a new
// connection answers 200 again within the bound, also at the defaults, which never reconnect
// after send timeouts.
TEST_P(SilentConnectionTest, AnswersAgainSoonAfterTheConnectionGoesSilent) {
  const std::string document = SampleDocument("measurements");
  ASSERT_EQ(Post(kMeasurementsPath, document), 200) << service_->Output();
  PostingClients clients(ingest_port_, 4, document);
  std::this_thread::sleep_for(1s);
  const auto silent = Clock::now();
  ASSERT_TRUE(peer_->Command("silent"));
  // Watched well beyond the bound, so that a run that misses it shows by how much.
  const auto watch = std::chrono::milliseconds(static_cast<int>(GetParam().bound * 1000) + 15000);
  std::optional<double> back;
  Eventually([&] { return (back = clients.SecondsTo200(silent)).has_value(); }, watch);
  clients.Stop();
  fmt::print("{}: 200 again {} after the connection went silent, {} documents answered 500\n",
             GetParam().name, back ? fmt::format("{:.1f} s", *back) : "not within the watch",
             clients.Answered(500, silent));
  ASSERT_TRUE(back) << "no 200 within " << watch.count() << " ms\n" << service_->Output();
  EXPECT_LT(*back, GetParam().bound);
}

INSTANTIATE_TEST_SUITE_P(Settings, SilentConnectionTest,
                         ::testing::Values(SilenceCase{"Packaged", kPackaged, 8.0},
                                           SilenceCase{"Defaults", "", 15.0}),
                         [](const auto& param_info) { return param_info.param.name; });

// StopCase: the AMQP settings of a run beyond the service's defaults, and how long the
// connection has been silent when SIGTERM comes.
struct StopCase {
  std::string name;
  std::string amqp_settings;
  std::chrono::milliseconds silent_for;
  friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
};

class SilentStopTest : public ServiceFixture, public ::testing::WithParamInterface<StopCase> {
 protected:
  SilentStopTest() {
    amqp_defaults_ = true;
    amqp_settings_ = GetParam().amqp_settings;
    peer_relay_ = true;
  }
};

// SIGTERM while the connection is silent and eight documents wait on it: the service drains
// (at most 10 s) and closes its connection (at most 5 s), and exits 0 within both, also while a
// new connection is being made.
TEST_P(SilentStopTest, ExitsWithinTheDrainAndTheCloseOnSigterm) {
  const std::string document = SampleDocument("measurements");
  ASSERT_EQ(Post(kMeasurementsPath, document), 200) << service_->Output();
  PostingClients clients(ingest_port_, 8, document);
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(peer_->Command("silent"));
  std::this_thread::sleep_for(GetParam().silent_for);
  const auto begin = Clock::now();
  service_->Signal(SIGTERM);
  clients.Stop();
  const int code = service_->Wait(40s);
  const double exited = SecondsSince(begin);
  fmt::print("{}: exit {} after SIGTERM in {:.1f} s\n", GetParam().name, code, exited);
  EXPECT_EQ(code, 0) << service_->Output();
  EXPECT_LT(exited, 16.0) << service_->Output();
  service_.reset();
}

INSTANTIATE_TEST_SUITE_P(Settings, SilentStopTest,
                         ::testing::Values(StopCase{"Defaults", "", 1000ms},
                                           // after the three send timeouts (5 s each, overlapping):
                                           // a new connection is under way
                                           StopCase{"PackagedReconnecting", kPackaged, 6000ms}),
                         [](const auto& param_info) { return param_info.param.name; });

// A broker that withholds credit for longer than the send timeout (a memory or disk alarm) and
// then grants it: documents are answered 500 meanwhile and 200 again at once, and the next
// SIGTERM, with the broker healthy, exits at once.
class CreditWithheldTest : public ServiceFixture {
 protected:
  CreditWithheldTest() { amqp_defaults_ = true; }
};

TEST_F(CreditWithheldTest, ExitsAtOnceOnSigtermOnceCreditCameBack) {
  const std::string document = SampleDocument("measurements");
  ASSERT_EQ(Post(kMeasurementsPath, document), 200) << service_->Output();
  ASSERT_FALSE(NextMessage().empty());
  // The link of the first connection keeps the credit it has: the next connection attaches its
  // link again, and gets none.
  ASSERT_TRUE(peer_->Command("credit none"));
  ASSERT_TRUE(peer_->Command("drop"));
  ASSERT_TRUE(Eventually(
      [&] {
        size_t n = 0;
        for (const auto& line : SplitLines(peer_->Output())) n += line.starts_with("connection:");
        return n == 2;
      },
      10s))
      << peer_->Output();
  {
    PostingClients clients(ingest_port_, 4, document);
    const auto withheld = Clock::now();
    ASSERT_TRUE(Eventually([&] { return clients.Answered(500, withheld) >= 4; }, 15s))
        << service_->Output();
    clients.Stop();
  }
  ASSERT_TRUE(peer_->Command("credit grant"));
  const auto granted = Clock::now();
  ASSERT_TRUE(Eventually([&] { return Post(kMeasurementsPath, document) == 200; }, 10s))
      << service_->Output();
  fmt::print("200 again {:.1f} s after credit was granted\n", SecondsSince(granted));

  const auto begin = Clock::now();
  service_->Signal(SIGTERM);
  const int code = service_->Wait(40s);
  const double exited = SecondsSince(begin);
  fmt::print("exit {} after SIGTERM in {:.1f} s\n", code, exited);
  EXPECT_EQ(code, 0) << service_->Output();
  EXPECT_LT(exited, 2.0) << service_->Output();  // a close that waits for answers takes 10 s
  service_.reset();
}

}  // namespace
}  // namespace service
