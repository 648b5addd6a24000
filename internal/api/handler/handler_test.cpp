/*
 * Drives the Handler directly with built requests and a response recorder, without a server or a
 * network. One FakeServices object plays all four services, so its err decides the answer of
 * whichever route is called and its calls counts over all routes. Serve sends one request through
 * the handler and leaves the name of the matched route in route_name_. The table kRoutes supplies
 * a valid document for each route. The statistics test configures the real metrics and reads the
 * result back from the spooler.
 */
#include "internal/api/handler/handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "components/amqp_connection/errors.h"
#include "components/chain_monitoring/spooler.h"
#include "components/chain_monitoring/store.h"
#include "components/http_server/response_recorder.h"
#include "components/logger/testing/captured_log.h"
#include "components/metrics/metrics.h"
#include "internal/api/http/testing/fake_services.h"

namespace handler {
namespace {

using api_http::FakeServices;

// This is a member, not a whole JSON document; each body below adds the braces. It must stay above
// kRoutes, whose initialization reads it.
const std::string kHeader = R"("header":{"rollingStockNumber":"4711","sequenceNumber":1})";

struct Route {
  std::string path;
  std::string name;
  std::string body;  // a valid document of the route
};

// The order matters to the tests that pick a route by index: 0 is measurements and 1 is counters,
// and their expected log and statistics lines name those paths.
const Route kRoutes[] = {
    {"/v1.0/TrainSystemsMonitoringDataMeasurements", "vexa_measurements",
     "{" + kHeader + R"(,"trainSystemsMonitoringDataMeasurements":[]})"},
    {"/v1.0/TrainSystemsMonitoringDataPerformanceCounters", "vexa_counters",
     "{" + kHeader +
         R"(,"trainSystemsMonitoringDataPerformanceCounters":{"measurementTime":"2024-05-01T10:00:00Z"}})"},
    {"/v1.0/TrainSystemsMonitoringDataConditionMonitoringEvents", "vexa_events",
     "{" + kHeader +
         R"(,"trainSystemsMonitoringDataConditionMonitoringEvents":{"eventCode":"E","category":"C",)"
         R"("datetimeStart":"2024-05-01T10:00:00Z"}})"},
    {"/v1.0/TrainSystemsMonitoringEventSynchronisation", "vexa_openevents",
     "{" + kHeader + R"(,"trainSystemsMonitoringEventSynchronisation":{}})"},
};

// Gives the lines of every metric in the spooler's store, sorted so that a test can compare them
// with a fixed list whatever order the store walks in.
std::vector<std::string> ChainMonitoringLines(chain_monitoring::Spooler& spooler) {
  std::vector<std::string> lines;
  // The visitor gives no error, so neither does the walk.
  (void)spooler.GetStore().ForEachMetric([&](const std::string&,
                                             const chain_monitoring::Identifiable& item) {
    // The cast is to a reference, so a stored item that is no Marshaler throws std::bad_cast and
    // fails the test instead of being skipped.
    for (const auto& line : dynamic_cast<const chain_monitoring::Marshaler&>(item).MarshalLines()) {
      lines.push_back(line);
    }
    return base::Error();
  });
  std::sort(lines.begin(), lines.end());
  return lines;
}

class HandlerTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so no test meets an empty handler_.
  void SetUp() override {
    auto h = New("tovri_vexa", services_, services_, services_, services_, metrics_);
    ASSERT_TRUE(h) << h.error().Text();
    handler_ = std::move(*h);
  }

  http_server::ResponseRecorder Serve(const std::string& method, const std::string& target,
                                      const std::string& body = {}) {
    http_server::ResponseRecorder w;
    auto r = http_server::NewRequest(method, target, body);
    // A fixed address lets the log test compare whole messages.
    r.remote_addr = "127.0.0.1:40000";
    handler_->ServeHTTP(w, r);
    // The name is read from the request after serving. Without one, route_name_ is emptied, so the
    // name of an earlier request cannot linger.
    const auto* name = r.ValueAs<std::string>(health_router::kRouteNameKey);
    route_name_ = name ? *name : "";
    return w;
  }

  // The order of the members matters: metrics_ refers to spooler_, and handler_ to services_ and
  // metrics_. Destruction runs backwards, so the handler goes first.
  FakeServices services_;
  chain_monitoring::Spooler spooler_;
  metrics::Metrics metrics_{spooler_};  // records nothing until configured
  std::unique_ptr<Handler> handler_;
  std::string route_name_;  // of the last request served
};

TEST_F(HandlerTest, PutAndPostReachTheRouteAlike) {
  for (const Route& rt : kRoutes) {
    for (const char* method : {"PUT", "POST"}) {
      SCOPED_TRACE(testing::Message() << method << " " << rt.path);
      // The error set at the end of the previous pass would otherwise turn this 200 into a 205.
      services_.err = {};
      EXPECT_EQ(Serve(method, rt.path, rt.body).Status(), 200);
      EXPECT_EQ(route_name_, rt.name);
      // ErrSend sits inside a formatted error that is joined with an unrelated one, and must still
      // be found: a failed sending gives 500, where another service error gives 205.
      services_.err = base::Join(base::Error::New("other"),
                                 base::Errorf("sending: {}", amqp_connection::ErrSend));
      EXPECT_EQ(Serve(method, rt.path, rt.body).Status(), 500);
      services_.err = base::Error::New("unknown pelkan model");
      EXPECT_EQ(Serve(method, rt.path, rt.body).Status(), 205);
      // An array is not a document, so this is answered 204 before the service is asked, although
      // err is still set.
      EXPECT_EQ(Serve(method, rt.path, "[]").Status(), 204);
    }
  }
  // Four routes, two methods and three requests that reach the service make 24 calls; the "[]"
  // request adds none.
  EXPECT_EQ(services_.calls, 4 * 2 * 3);
}

TEST_F(HandlerTest, RouterAnswersOtherMethodsAndPaths) {
  for (const Route& rt : kRoutes) {
    auto w = Serve("GET", rt.path);
    EXPECT_EQ(w.Status(), 405) << rt.path;
    // The header's values are sorted because their order is not part of the test.
    auto allow = w.HeaderFields().Values("Allow");
    std::sort(allow.begin(), allow.end());
    EXPECT_EQ(allow, (std::vector<std::string>{"POST", "PUT"})) << rt.path;
  }
  EXPECT_EQ(Serve("POST", "/v1.0/TrainSystemsMonitoringData").Status(), 404);
  EXPECT_EQ(Serve("GET", "/livez").Status(), 200);
  EXPECT_EQ(Serve("POST", kRoutes[0].path + "?x=1", kRoutes[0].body).Status(), 200);
  // Only the last POST counts: its query does not keep it from the measurements route, while the
  // requests before it stop at the router.
  EXPECT_EQ(services_.calls, 1);
}

TEST_F(HandlerTest, ReadinessFollowsItsConditions) {
  // With no condition registered the server is ready. A new condition starts unmet and turns the
  // answer to 500 until its state is set.
  EXPECT_EQ(Serve("GET", "/readyz").Status(), 200);
  auto service = handler_->NewReadinessCondition("service");
  EXPECT_EQ(Serve("GET", "/readyz").Status(), 500);
  service->SetConditionState(true);
  EXPECT_EQ(Serve("GET", "/readyz").Status(), 200);
}

TEST_F(HandlerTest, LogsEachRequestAtDebugLevel) {
  logger::CapturedLog log(logger::Level::kDebug);
  Serve("POST", kRoutes[0].path + "?x=1", kRoutes[0].body);
  Serve("GET", "/livez");
  auto debug = log.Entries(logger::Level::kDebug);
  // Exactly two entries: each request is logged once, health requests too, and the target keeps
  // its query.
  ASSERT_EQ(debug.size(), 2u);
  EXPECT_EQ(debug[0].message,
            "Handling POST /v1.0/TrainSystemsMonitoringDataMeasurements?x=1 from 127.0.0.1:40000");
  EXPECT_EQ(debug[1].message, "Handling GET /livez from 127.0.0.1:40000");
}

TEST_F(HandlerTest, StatisticsNameTheIngestPaths) {
  metrics::Config config{.chain_monitoring = true, .prometheus = std::nullopt};
  base::WaitGroup wg;
  // The handler was built in SetUp, before this call. It keeps a reference to metrics_, so the
  // configuration takes effect without building it again.
  ASSERT_FALSE(metrics_.Configure(base::Context::Background(), wg, &config, nullptr));
  for (const Route& rt : kRoutes) Serve("PUT", rt.path, rt.body);
  Serve("POST", kRoutes[1].path, "{");
  Serve("POST", kRoutes[0].path + "?x=1", kRoutes[0].body);
  Serve("GET", kRoutes[0].path);  // refused by the router before the statistics
  Serve("GET", "/livez");
  // Six requests are counted, each under its own name and status, so every line ends in 1. The two
  // GET requests leave no line.
  std::vector<std::string> want = {
      "multi,rate FromRS_VEXA,counters_v1_POST_204 1",
      "multi,rate FromRS_VEXA,counters_v1_PUT_200 1",
      "multi,rate FromRS_VEXA,events_v1_PUT_200 1",
      "multi,rate FromRS_VEXA,measurements_v1_PUT_200 1",
      "multi,rate FromRS_VEXA,openevents_v1_PUT_200 1",
      "multi,rate FromRS_VEXA,unknown_POST_200 1",
  };
  EXPECT_EQ(ChainMonitoringLines(spooler_), want);
  wg.Wait();
}

TEST(KnownEndpointsTest, PathNamesAndNoSources) {
  // The paths are written out again on purpose, so a changed constant in the handler shows up
  // here.
  const std::map<std::string, std::string> want = {
      {"/v1.0/TrainSystemsMonitoringDataMeasurements", "measurements_v1"},
      {"/v1.0/TrainSystemsMonitoringDataPerformanceCounters", "counters_v1"},
      {"/v1.0/TrainSystemsMonitoringDataConditionMonitoringEvents", "events_v1"},
      {"/v1.0/TrainSystemsMonitoringEventSynchronisation", "openevents_v1"},
  };
  EXPECT_EQ(kKnownEndpoints, want);
  EXPECT_TRUE(kEndpointSources.empty());
}

}  // namespace
}  // namespace handler
