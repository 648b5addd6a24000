// Runs the built service with the example datasets and enumeration files against the AMQP peer,
// posts the sample documents over HTTP and checks what the peer receives, the status codes, the
// metrics endpoint, the spool file and the exit status after SIGTERM.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "tests/integration/service/service_fixture.h"

namespace service {
namespace {

using namespace std::chrono_literals;
using ServiceTest = ServiceFixture;

constexpr char kMeasurementsPath[] = "/v1.0/TrainSystemsMonitoringDataMeasurements";
constexpr char kCountersPath[] = "/v1.0/TrainSystemsMonitoringDataPerformanceCounters";
constexpr char kEventsPath[] = "/v1.0/TrainSystemsMonitoringDataConditionMonitoringEvents";
// Documents posted here leave on the events link and address; the tovri-message-type "openevents"
// tells them apart from single events.
constexpr char kOpenEventsPath[] = "/v1.0/TrainSystemsMonitoringEventSynchronisation";

struct WireCase {
  // Name of the sample without ".json", also used as the trace in failures.
  std::string document;
  std::string path;
  std::vector<std::string> in_order;  // envelope and body lines in the order printed
  std::vector<std::string> anywhere;  // application properties and unordered body parts
  bool created_is_creation_time;      // the body's "created" is the envelope's instant
};

// All cases share one service and one peer, so their order counts: the peer numbers the messages 1
// to 4, and the rows expect the sequences 7 to 10. A new row goes at the end or shifts the numbers
// after it.
TEST_F(ServiceTest, EachDocumentKindArrivesTypedOnTheWire) {
  const std::string base = "pubsub/zelk/toshore/4711/tovri/";
  // The kind sets both the link name and the address: "counters" gives
  // pubsub/zelk/toshore/4711/tovri/counters.v1, which must appear as target, "to" and subject
  // alike.
  auto envelope = [&](int number, const std::string& kind, const std::string& header) {
    std::string address = base + kind + ".v1";
    return std::vector<std::string>{
        fmt::format(R"(message {} on link "quba-tovri-vexa-{}" to target "{}")", number, kind,
                    address),
        "header: " + header,
        "properties:",
        fmt::format(R"(to: string "{}")", address),
        fmt::format(R"(subject: string "{}")", address),
        "application properties:"};
  };
  // Takes the first list by value and appends to that copy. For in_order the appended lines must
  // therefore be printed after the envelope's.
  auto with = [](std::vector<std::string> lines, const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
  };
  auto properties = [](int sequence, const std::string& type) {
    std::vector<std::string> lines = {R"(x-generated-by: string "tovri_vexa")",
                                      fmt::format("sequence: long {}", sequence),
                                      "designation: ushort 4711"};
    // An empty type only leaves out the expectation; a message that carried the property anyway
    // would still pass, since Anywhere looks for presence alone.
    if (!type.empty()) lines.push_back(fmt::format(R"(tovri-message-type: string "{}")", type));
    return lines;
  };
  // The ttl is in milliseconds: 259200000 is 3 days for measurements, 10800000 is 3 hours for
  // counters and 604800000 is 7 days for both event kinds. Lists keep a null in its place, so the
  // index of later values does not shift.
  const std::vector<WireCase> cases = {
      {"measurements", kMeasurementsPath,
       with(envelope(1, "measurements", "durable false, priority 4, ttl 259200000"),
            {"body (amqp-value): list of 1", "[0]: map of 3",
             R"("enumeration": string "tovri_vexa_measurements")", R"("measurements": list of 10)",
             "[0]: float 200.0", "[1]: double 10.39", R"([2]: string "20.0")",
             "[3]: float 50.19608", "[4]: ubyte 1", "[5]: byte 25", "[6]: boolean false",
             "[7]: ubyte 14", "[8]: ubyte 100", "[9]: null", "outcome: accept"}),
       properties(7, ""), true},
      {"counters", kCountersPath,
       with(envelope(2, "counters", "durable false, priority 4, ttl 10800000"),
            {"body (amqp-value): list of 1", "[0]: map of 3",
             R"("enumeration": string "tovri_vexa_counters")", R"("counters": list of 5)",
             "[0]: uint 18234", "[1]: uint 18190", "[2]: uint 2051", "[3]: null", "[4]: uint 31877",
             "outcome: accept"}),
       properties(8, ""), true},
      {"events", kEventsPath,
       with(envelope(3, "events", "durable true, priority 4, ttl 604800000"),
            {"body (amqp-value): list of 1", "[0]: map of 6", R"("code": string "HVAC-0815")",
             R"("reported_by": string "VEXA")", R"("category": string "warning")",
             R"("opened": string "2025-07-10T09:58:30.125Z")", R"("gnss": map of 3)",
             R"("latitude": float 52.520008)", R"("longitude": float 13.404954)",
             R"("measured": string "2025-07-10T09:58:29.000Z")", "outcome: accept"}),
       properties(9, "event"), false},
      {"openevents", kOpenEventsPath,
       with(envelope(4, "events", "durable true, priority 4, ttl 604800000"),
            {"body (amqp-value): list of 1", "[0]: map of 3", R"("reported_by": string "VEXA-1")",
             R"("events": list of 2)", "outcome: accept"}),
       with(properties(10, "openevents"),
            {R"("code": string "DOOR-0042")", R"("code": string "HVAC-0815")",
             R"("opened": string "2025-07-10T09:58:30.125Z")"}),
       false},
  };
  // The times differ on each run, so they are captured by pattern instead of being listed in the
  // cases.
  const std::regex creation(R"re(creation-time: timestamp (\S+Z) \(\d+\))re");
  // The pattern itself contains a parenthesis followed by a quote, which would end a plain raw
  // string; the "re" delimiter prevents that. Exactly three decimals and a Z are required.
  const std::regex created(R"re("created": string "(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")re");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    // Stops the test here on another status, since NextMessage would then wait for a message that
    // may never come.
    ASSERT_EQ(Post(c.path, SampleDocument(c.document)), 200) << service_->Output();
    auto block = NextMessage();
    std::string text = Joined(block);
    EXPECT_TRUE(InOrder(block, c.in_order)) << text;
    EXPECT_TRUE(Anywhere(block, c.anywhere)) << text;
    // The matches point into text, which therefore has to outlive them.
    std::smatch envelope_time, body_time;
    ASSERT_TRUE(std::regex_search(text, envelope_time, creation)) << text;
    ASSERT_TRUE(std::regex_search(text, body_time, created)) << text;
    // For the event kinds "created" must still be present and well formed, but it is not compared
    // with the creation time.
    if (c.created_is_creation_time) {
      EXPECT_EQ(body_time[1], envelope_time[1]) << text;
    }
  }
}

TEST_F(ServiceTest, StatusCodesFollowTheDocumentAndTheBroker) {
  const std::string measurements = SampleDocument("measurements");
  struct Case {
    std::string name, path, body;
    int status;
  };
  // These refusals are answered with 204 and 205, so a 2xx status alone does not mean that a
  // document was sent; 200 does. Replaced is nested for the model because each call changes one
  // occurrence.
  const std::vector<Case> refused = {
      {"an undecodable body", kMeasurementsPath, "[]", 204},
      {"a document without rolling-stock number", kCountersPath,
       Replaced(SampleDocument("counters"), R"("rollingStockNumber": "4711")",
                R"("rollingStockNumber": "")"),
       204},
      {"an unknown pelkan model", kMeasurementsPath,
       Replaced(Replaced(measurements, "PELKAN_A", "PELKAN_Z"), "PELKAN_A", "PELKAN_Z"), 205},
  };
  for (const auto& c : refused) EXPECT_EQ(Post(c.path, c.body), c.status) << c.name;

  // Nothing was sent for those: the first message is the good document's.
  ASSERT_EQ(Post(kMeasurementsPath, measurements), 200) << service_->Output();
  auto block = NextMessage();
  // The first two literals have no comma between them and join into one expected line.
  EXPECT_TRUE(InOrder(block, {R"(message 1 on link "quba-tovri-vexa-measurements" to target )"
                              R"("pubsub/zelk/toshore/4711/tovri/measurements.v1")",
                              "sequence: long 7", "outcome: accept"}))
      << Joined(block);

  // A rejected message fails its document and makes the service connect again; the documents
  // that come before the new connection is up fail as well.
  const std::string events = SampleDocument("events");
  ASSERT_TRUE(peer_->Command("mode reject"));
  EXPECT_EQ(Post(kEventsPath, events), 500);
  // Takes the rejected message off the peer's output, so that the next call returns a later one.
  EXPECT_TRUE(InOrder(NextMessage(), {"outcome: reject"}));
  // Set back before the retries; otherwise the new connection would meet another rejection.
  ASSERT_TRUE(peer_->Command("mode accept"));
  // Kept outside the lambda because polling ends on any status but 500, even 0 for no answer; the
  // check for 200 afterwards tells success from those.
  int status = 0;
  EXPECT_TRUE(Eventually(
      [&] {
        status = Post(kEventsPath, events);
        return status != 500;
      },
      30s));
  EXPECT_EQ(status, 200) << service_->Output();
  EXPECT_TRUE(InOrder(NextMessage(), {"outcome: accept"}));
}

TEST_F(ServiceTest, SendsFailWhileTheBrokerIsGoneAndResumeWhenItIsBack) {
  const std::string counters = SampleDocument("counters");
  ASSERT_EQ(Post(kCountersPath, counters), 200) << service_->Output();
  // Waits until the first message has been printed, so the peer is stopped with the connection
  // known to work.
  NextMessage();
  ASSERT_TRUE(peer_->Stop()) << peer_->Output();
  EXPECT_EQ(Post(kCountersPath, counters), 500);

  // The same port is used because the running service has it in its configuration. The new peer is
  // constructed before the old object is destroyed, so the old one must have been stopped first.
  peer_ = std::make_unique<PrintPeer>(amqp_port_, dir_.Path());
  ASSERT_TRUE(peer_->Listening()) << peer_->Output();
  // The connection comes back with the service's reconnection delays (at most seconds).
  EXPECT_TRUE(Eventually([&] { return Post(kCountersPath, counters) == 200; }, 40s))
      << service_->Output();
  EXPECT_TRUE(InOrder(NextMessage(),
                      {R"("enumeration": string "tovri_vexa_counters")", "outcome: accept"}));
}

// Exactly one document is posted, because each series and spool line below is expected to have the
// value 1.
TEST_F(ServiceTest, RequestsAndSendsAreCountedInMetricsAndSpoolFile) {
  ASSERT_EQ(Post(kMeasurementsPath, SampleDocument("measurements")), 200) << service_->Output();
  NextMessage();

  // Each series is two joined literals, compared as text, so the order of the labels matters too.
  const std::vector<std::string> series = {
      R"(http_requests_total{method="POST",path="measurements_v1",request_source="VEXA",)"
      R"(status="200"} 1)",
      R"(amqp_messages_total{direction="tx",message_type="measurements",result="sent_ok",)"
      R"(topic="pubsub/zelk/toshore/4711/tovri/measurements.v1"} 1)"};
  std::string exposition;
  EXPECT_TRUE(Eventually(
      [&] {
        exposition = http_server::testing::Request(metrics_port_, {"GET", "/metrics"}).body;
        return std::ranges::all_of(series, [&](const std::string& s) {
          // The newline makes the value match to its end: without it, "1" would also be found in
          // "10".
          return exposition.find(s + "\n") != std::string::npos;
        });
      },
      10s))
      << exposition;

  const std::vector<std::string> lines = {
      "tovri_vexa multi,rate FromRS_VEXA,measurements_v1_POST_200 1",
      "tovri_vexa multi,rate ToZELK_AMQP,measurements_sent_ok 1"};
  std::string spool;
  EXPECT_TRUE(Eventually(
      [&] {
        // The service flushes at the configured 300 ms interval, so the lines may come after the
        // answer to the post; until the file exists it reads as empty and polling goes on.
        spool = ReadFile(SpoolDir() / "tovri_vexa.txt");
        return std::ranges::all_of(lines, [&](const std::string& l) {
          // With a newline on both sides only a whole line matches. The line cannot be the file's
          // first, which is the section header checked below.
          return spool.find("\n" + l + "\n") != std::string::npos;
        });
      },
      10s))
      << spool;
  EXPECT_TRUE(spool.starts_with("<<<murel_generic_metrics>>>\n")) << spool;
  // Compared whole, so any line beyond these two fails the test.
  EXPECT_EQ(ReadFile(SpoolDir() / "tovri_vexa_stats.txt"), "<<<stats>>>\nFORMAT=MLF1\n");
}

}  // namespace
}  // namespace service
