/*
 * Tests the metrics component from recording to output: events go in through Metrics or the
 * statistics middleware, and the results are read back as lines of the spooler's store and as
 * Prometheus text. The fixture gives each test a fresh spooler and Metrics, so counts start at
 * zero and exact values can be expected. Further tests cover name building, refused
 * configurations, the delayed build information and the formatting of its start time. Those that
 * depend on the time zone set TZ for their own duration.
 */
#include "components/metrics/metrics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "components/chain_monitoring/spooler.h"
#include "components/chain_monitoring/store.h"
#include "components/http_server/request.h"
#include "components/http_server/response_recorder.h"

namespace metrics {
namespace {

using namespace std::chrono_literals;

// Gives one string per marshalled line, with the check's name in front. The lines come in the
// order of the store's walk, so tests that expect several sort them first.
std::vector<std::string> ChainMonitoringLines(chain_monitoring::Spooler& spooler) {
  std::vector<std::string> lines;
  // The visitor gives no error, so neither does the walk.
  (void)spooler.GetStore().ForEachMetric([&](const std::string& check,
                                             const chain_monitoring::Identifiable& item) {
    // The cast is to a reference, so an item that is not a Marshaler throws and fails the test
    // instead of being passed over.
    for (const auto& line : dynamic_cast<const chain_monitoring::Marshaler&>(item).MarshalLines()) {
      lines.push_back(check + " " + line);
    }
    return base::Error();
  });
  return lines;
}

// Goes through the real handler but calls it directly, without a server. The request names no
// accepted encoding, so the body is plain text that can be searched.
std::string Exposition(const Metrics& metrics) {
  http_server::ResponseRecorder w;
  auto r = http_server::NewRequest("GET", "/metrics");
  metrics.MetricsHandler()(w, r);
  return w.Body();
}

// The port only has to be other than zero to pass validation; no test here listens on it.
Config WithPrometheus(bool chain_monitoring) {
  return Config{.chain_monitoring = chain_monitoring,
                .prometheus = PrometheusConfig{.port = 9464, .enabled = true}};
}

// Each test has its own spooler and metrics; the wait group is declared last, so that the
// build-information task has ended before what it touches goes.
class MetricsTest : public ::testing::Test {
 protected:
  // Waits for tasks that Configure started. A test that gives build information to metrics_ has to
  // cancel its context, since the default period would hold this wait for 60 seconds.
  void TearDown() override { wg_.Wait(); }

  void RecordCountersSent() {
    metrics_.RecordAMQPSend(Prefix::kToZELK, "pubsub/zelk/toshore/1234/tovri/counters.v1",
                            "counters", "sent_ok", "tx", std::chrono::steady_clock::now());
  }
  std::vector<std::string> ChainMonitoringLines() {
    // The qualified name is needed: inside the class the plain one finds this member, which hides
    // the free function.
    return metrics::ChainMonitoringLines(spooler_);
  }
  std::string Exposition() const { return metrics::Exposition(metrics_); }

  base::Context ctx_ = base::Context::Background();
  chain_monitoring::Spooler spooler_;
  // Metrics keeps a reference to the spooler, so it is declared after it and destroyed before it.
  Metrics metrics_{spooler_};
  base::WaitGroup wg_;
};

// Parts are joined to the prefix with underscores in the order given; an empty list leaves the
// bare prefix without a trailing underscore.
TEST(PrefixTest, GetName) {
  EXPECT_EQ(GetName(Prefix::kToZELK, {"AMQP"}), "ToZELK_AMQP");
  EXPECT_EQ(GetName(Prefix::kFromRS, {"VEXA"}), "FromRS_VEXA");
  EXPECT_EQ(GetName(Prefix::kFromZELK, {"a", "b"}), "FromZELK_a_b");
  EXPECT_EQ(GetName(Prefix::kToRS, {}), "ToRS");
}

TEST_F(MetricsTest, ConfigureErrorsLeaveNothingRecorded) {
  struct Case {
    std::optional<Config> config;
    std::string error;
  };
  // The last case has chain monitoring validly enabled, yet the zero port refuses the
  // configuration as a whole, so that back end must not count either.
  const Case cases[] = {
      {std::nullopt, "config cannot be nil"},
      {Config{}, "no metrics types enabled"},
      {Config{.prometheus = PrometheusConfig{.port = 9464, .enabled = false}},
       "no metrics types enabled"},
      {Config{.prometheus = PrometheusConfig{.port = 0, .enabled = true}},
       "port cannot be zero when prometheus is enabled"},
      {Config{.chain_monitoring = true, .prometheus = PrometheusConfig{.port = 0, .enabled = true}},
       "port cannot be zero when prometheus is enabled"},
  };
  for (const auto& c : cases) {
    // Each case gets its own objects, so nothing carries over from the case before.
    chain_monitoring::Spooler spooler;
    Metrics metrics(spooler);
    // An empty optional stands for a null configuration pointer.
    auto err = metrics.Configure(ctx_, wg_, c.config ? &*c.config : nullptr, nullptr);
    EXPECT_EQ(err.Text(), c.error);
    metrics.RecordAMQPSend(Prefix::kToZELK, "addr", "counters", "sent_ok", "tx",
                           std::chrono::steady_clock::now());
    EXPECT_TRUE(metrics::ChainMonitoringLines(spooler).empty()) << c.error;
    EXPECT_EQ(metrics::Exposition(metrics), "") << c.error;
  }
}

TEST_F(MetricsTest, ChainMonitoringAlone) {
  Config config;
  config.chain_monitoring = true;
  // An error converts to true, so ASSERT_FALSE means that Configure succeeded.
  ASSERT_FALSE(metrics_.Configure(ctx_, wg_, &config, nullptr));
  RecordCountersSent();
  RecordCountersSent();
  metrics_.RecordAMQPSend(Prefix::kToZELK, "addr", "counters", "sent nok", "tx",
                          std::chrono::steady_clock::now());  // invalid subtitle: not counted
  // The two valid sends share title and subtitle and so add up to 2 in one line; address and
  // direction do not appear in it.
  EXPECT_EQ(ChainMonitoringLines(),
            std::vector<std::string>{"{{.Service}} multi,rate ToZELK_AMQP,counters_sent_ok 2"});
  // With Prometheus disabled no metrics are registered, so the exposition stays empty.
  EXPECT_EQ(Exposition(), "");
}

TEST_F(MetricsTest, PrometheusCountsAMQPSends) {
  Config config = WithPrometheus(false);
  ASSERT_FALSE(metrics_.Configure(ctx_, wg_, &config, nullptr));
  RecordCountersSent();
  std::string text = Exposition();
  // The closing brace is left out on purpose: the checks below append either the brace and the
  // value or a further "le" label for the buckets.
  const std::string labels = R"({direction="tx",message_type="counters",result="sent_ok",)"
                             R"(topic="pubsub/zelk/toshore/1234/tovri/counters.v1")";
  EXPECT_NE(text.find("# HELP amqp_messages_total The total number of AMQP messages.\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("# TYPE amqp_messages_total counter\n"), std::string::npos);
  EXPECT_NE(text.find("amqp_messages_total" + labels + "} 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("amqp_duration_time_seconds_count" + labels + "} 1\n"), std::string::npos);
  // Only the presence of the buckets is checked, not their counts, because the measured duration
  // differs from run to run.
  for (const char* bucket : {"0.005", "0.25", "2.5", "10", "+Inf"}) {
    EXPECT_NE(text.find("amqp_duration_time_seconds_bucket" + labels + ",le=\"" + bucket + "\"}"),
              std::string::npos)
        << bucket;
  }
  // Nothing has been recorded for these names and no build information was given, so they must not
  // show at all, not even in a help line.
  for (const char* unused :
       {"http_send_count", "udp_send_count", "trainmode", "build_info", "quarantine"}) {
    EXPECT_EQ(text.find(unused), std::string::npos) << unused;
  }
  // Chain monitoring is off in this configuration, so the send must reach Prometheus only.
  EXPECT_TRUE(ChainMonitoringLines().empty());
}

// A series once seen is found again by its label values: repeated and interleaved sends count
// each in its own series, also where one value begins another.
TEST_F(MetricsTest, RepeatedSendsCountInTheirOwnSeries) {
  Config config = WithPrometheus(true);
  ASSERT_FALSE(metrics_.Configure(ctx_, wg_, &config, nullptr));
  const auto now = std::chrono::steady_clock::now();
  // "a" is sent three times and "ab" once, so a lookup that confused a value with one it begins
  // would give other counts than 3 and 1.
  for (const char* topic : {"a", "ab", "a", "a"}) {
    metrics_.RecordAMQPSend(Prefix::kToZELK, topic, "counters", "sent_ok", "tx", now);
  }
  // Differs from the sends above only in the result label, which must open a series of its own.
  metrics_.RecordAMQPSend(Prefix::kToZELK, "a", "counters", "sent_nok", "tx", now);
  std::string text = Exposition();
  for (const auto& [labels, count] :
       std::vector<std::pair<std::string, int>>{{R"(result="sent_ok",topic="a")", 3},
                                                {R"(result="sent_ok",topic="ab")", 1},
                                                {R"(result="sent_nok",topic="a")", 1}}) {
    const std::string series =
        R"({direction="tx",message_type="counters",)" + labels + "} " + std::to_string(count);
    EXPECT_NE(text.find("amqp_messages_total" + series + "\n"), std::string::npos) << series;
    EXPECT_NE(text.find("amqp_duration_time_seconds_count" + series + "\n"), std::string::npos)
        << series;
  }
  std::vector<std::string> got = ChainMonitoringLines();
  std::sort(got.begin(), got.end());
  // Chain monitoring leaves the topic out of its names, so the sends to "a" and "ab" fall
  // together: 3 + 1 = 4.
  EXPECT_EQ(got,
            (std::vector<std::string>{"{{.Service}} multi,rate ToZELK_AMQP,counters_sent_nok 1",
                                      "{{.Service}} multi,rate ToZELK_AMQP,counters_sent_ok 4"}));
}

TEST_F(MetricsTest, MiddlewareRecordsRequests) {
  Config config = WithPrometheus(true);
  ASSERT_FALSE(metrics_.Configure(ctx_, wg_, &config, nullptr));
  // One target is known by its path name and another by its source, so the cases can tell the two
  // lookups and their fallbacks apart.
  auto middleware = RecordStatsMiddleware(
      metrics_, {{"/v1.0/TrainSystemsMonitoringDataMeasurements", "measurements_v1"}},
      {{"/v1.0/other", "OTHER"}}, "VEXA");
  struct Case {
    std::string method, target;
    std::optional<int> status;  // what the handler writes; none: only a body
    std::string line;
  };
  // The third target differs from the first only by its query, and as the lookup uses the whole
  // URL it becomes "unknown". The fourth has a source of its own but no path name, and its handler
  // writes no status, which must count as 200.
  const Case cases[] = {
      {"POST", "/v1.0/TrainSystemsMonitoringDataMeasurements", 200,
       "FromRS_VEXA,measurements_v1_POST_200"},
      {"PUT", "/v1.0/TrainSystemsMonitoringDataMeasurements", 205,
       "FromRS_VEXA,measurements_v1_PUT_205"},
      {"POST", "/v1.0/TrainSystemsMonitoringDataMeasurements?x=1", 204,
       "FromRS_VEXA,unknown_POST_204"},
      {"POST", "/v1.0/other", std::nullopt, "FromRS_OTHER,unknown_POST_200"},
  };
  for (const auto& c : cases) {
    auto handler = middleware([&](http_server::ResponseWriter& w, http_server::Request&) {
      w.Header().Set("X-Test", "1");
      if (c.status) w.WriteHeader(*c.status);
      w.Write("body");
    });
    http_server::ResponseRecorder w;
    auto r = http_server::NewRequest(c.method, c.target);
    handler(w, r);
    // The recording must not alter the answer: status, body and header have to arrive as the inner
    // handler wrote them.
    EXPECT_EQ(w.Status(), c.status.value_or(200));
    EXPECT_EQ(w.Body(), "body");
    EXPECT_EQ(w.HeaderFields().Get("X-Test"), "1");
  }
  std::vector<std::string> want;
  // The four cases give four different names, so each line must have the count 1.
  for (const auto& c : cases) want.push_back("{{.Service}} multi,rate " + c.line + " 1");
  std::vector<std::string> got = ChainMonitoringLines();
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
  std::string text = Exposition();
  EXPECT_NE(text.find(R"(http_requests_total{method="POST",path="measurements_v1",)"
                      R"(request_source="VEXA",status="200"} 1)"),
            std::string::npos)
      << text;
  // This is the fourth case: the implied status 200 must reach the Prometheus labels too.
  EXPECT_NE(text.find(R"(http_response_time_seconds_count{method="POST",path="unknown",)"
                      R"(request_source="OTHER",status="200"} 1)"),
            std::string::npos)
      << text;
}

TEST_F(MetricsTest, UnconfiguredRecordsNothing) {
  // The middleware is in place although Configure was never called; it must still pass the request
  // on and leave the handler's 500 unchanged.
  auto handler = RecordStatsMiddleware(metrics_, {{"/a", "a_v1"}}, {}, "VEXA")(
      [](http_server::ResponseWriter& w, http_server::Request&) { w.WriteHeader(500); });
  http_server::ResponseRecorder w;
  auto r = http_server::NewRequest("POST", "/a");
  handler(w, r);
  EXPECT_EQ(w.Status(), 500);
  RecordCountersSent();
  // These calls come before any back end exists, so each must return without touching one.
  metrics_.InitQuarantineSeries({"queue_full"});
  metrics_.RecordQuarantineKept();
  metrics_.RecordQuarantineDropped("too_large");
  metrics_.RecordQuarantineDirectoryBytes(10);
  EXPECT_TRUE(ChainMonitoringLines().empty());
  EXPECT_EQ(Exposition(), "");
}

// The quarantine's series show at zero once initialised (a cause not named then appears with
// its first drop); the directory's size is set, not added. Chain monitoring counts none of it.
TEST_F(MetricsTest, PrometheusCountsQuarantineEntries) {
  // Chain monitoring is enabled here so that its empty result at the end means something: it
  // ignores the quarantine rather than being switched off.
  Config config = WithPrometheus(true);
  ASSERT_FALSE(metrics_.Configure(ctx_, wg_, &config, nullptr));
  metrics_.InitQuarantineSeries({"queue_full", "too_large"});
  std::string text = Exposition();
  for (const char* line :
       {"# TYPE quarantine_entries_kept_total counter\n", "quarantine_entries_kept_total 0\n",
        "# TYPE quarantine_entries_dropped_total counter\n",
        "quarantine_entries_dropped_total{cause=\"queue_full\"} 0\n",
        "quarantine_entries_dropped_total{cause=\"too_large\"} 0\n",
        "# TYPE quarantine_directory_bytes gauge\n", "quarantine_directory_bytes 0\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }

  metrics_.RecordQuarantineKept();
  metrics_.RecordQuarantineKept();
  metrics_.RecordQuarantineDropped("queue_full");
  // This cause was not among the initialised ones, so its series appears with the first drop and
  // stands at 2 after the second.
  metrics_.RecordQuarantineDropped("write_failed");
  metrics_.RecordQuarantineDropped("write_failed");
  metrics_.RecordQuarantineDirectoryBytes(68'719'476'736);  // 64 GiB: beyond 32 bits
  // The second value must replace the first; if the sizes were added, the gauge would show
  // 68724476736 instead of 5000000.
  metrics_.RecordQuarantineDirectoryBytes(5'000'000);
  text = Exposition();
  for (const char* line : {"quarantine_entries_kept_total 2\n",
                           "quarantine_entries_dropped_total{cause=\"queue_full\"} 1\n",
                           "quarantine_entries_dropped_total{cause=\"too_large\"} 0\n",
                           "quarantine_entries_dropped_total{cause=\"write_failed\"} 2\n",
                           "quarantine_directory_bytes 5000000\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
  EXPECT_TRUE(ChainMonitoringLines().empty());
}

// ScopedTimeZone sets TZ for the process and restores it afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    // The value is copied because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    Set(tz);
  }
  ~ScopedTimeZone() {
    // A variable that was not set before is removed again, since an empty TZ is not the same as
    // none.
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  // tzset makes the C library read the variable again. Set does not touch the saved value, so it
  // can be called repeatedly and the destructor still restores the zone from before construction.
  void Set(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }

 private:
  // Empty when TZ was not set at construction.
  std::optional<std::string> saved_;
};

TEST_F(MetricsTest, BuildInfoIsSetOnceAfterThePeriod) {
  ScopedTimeZone zone("UTC0");
  auto start = std::chrono::sys_days{std::chrono::year{2025} / 7 / 10} + 12h + 35min + 28s;
  auto build = NewBuildInfoConfig("tovri_vexa", "3.1.0", "Thu Jul 10 12:35:28 UTC 2025", start);
  Config config = WithPrometheus(false);
  // A period of 20 ms takes the place of the default 60 seconds, so the test can wait for the real
  // task to finish.
  Metrics metrics(spooler_, 20ms);
  ASSERT_FALSE(metrics.Configure(ctx_, wg_, &config, &build));
  wg_.Wait();  // the task ends after setting the gauge
  std::string text = metrics::Exposition(metrics);
  // The labels stand in alphabetical order, as in the exposition. The compiler version is asked
  // for at run time because it depends on the build; the start time ends in "Z" because the zone
  // is UTC.
  std::string want =
      R"(build_info{application_name="tovri_vexa",build_date="Thu Jul 10 12:35:28 UTC 2025",)"
      R"(compiler_version=")" +
      CompilerVersion() + R"(",start_time="2025-07-10T12:35:28Z",version="3.1.0"} 1)";
  EXPECT_NE(text.find(want), std::string::npos) << text;
}

TEST_F(MetricsTest, BuildInfoNotSetWhenTheContextEndsFirst) {
  auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
  // Cancelled before Configure, so the task finds its context already ended and does not wait out
  // the default period.
  cancel();
  auto build = NewBuildInfoConfig("tovri_vexa", "3.1.0", "today", std::chrono::system_clock::now());
  Config config = WithPrometheus(false);
  ASSERT_FALSE(metrics_.Configure(ctx, wg_, &config, &build));
  // Once the task has ended the gauge can no longer be set, so its absence below is final and not
  // just a matter of looking too early.
  wg_.Wait();
  EXPECT_EQ(Exposition().find("build_info"), std::string::npos);
}

TEST(BuildInfoTest, StartTimeCarriesTheLocalOffset) {
  ScopedTimeZone zone("UTC0");
  // The extra 900 ms must be cut off, not rounded: the expected seconds stay at 28.
  auto t = std::chrono::sys_days{std::chrono::year{2025} / 7 / 10} + 12h + 35min + 28s + 900ms;
  struct Case {
    const char* tz;
    std::string text;
  };
  // In a POSIX TZ value the sign is reversed: "XST-2" lies two hours ahead of UTC, so 12:35:28
  // becomes 14:35:28+02:00, and "YST5:30" lies behind, giving 07:05:28-05:30. The half hour checks
  // that the minutes of the offset are written too.
  const Case cases[] = {
      {"UTC0", "2025-07-10T12:35:28Z"},
      {"XST-2", "2025-07-10T14:35:28+02:00"},
      {"YST5:30", "2025-07-10T07:05:28-05:30"},
  };
  for (const auto& c : cases) {
    // The zone changes within one process, so the formatting has to follow the current setting
    // rather than the one from the first call.
    zone.Set(c.tz);
    EXPECT_EQ(FormatStartTime(t), c.text) << c.tz;
  }
}

}  // namespace
}  // namespace metrics
