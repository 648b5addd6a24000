// The handler behind the real ingest server, over loopback.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "components/base/context.h"
#include "components/base/testing/temporary_directory.h"
#include "components/base/wait_group.h"
#include "components/chain_monitoring/spooler.h"
#include "components/chain_monitoring/store.h"
#include "components/chain_monitoring/testing/blocking_metric.h"
#include "components/http_server/request.h"
#include "components/http_server/server.h"
#include "components/http_server/testing/test_client.h"
#include "components/logger/testing/captured_log.h"
#include "components/metrics/config.h"
#include "components/metrics/metrics.h"
#include "components/metrics/testing/fake_http_recorder.h"
#include "internal/api/handler/handler.h"
#include "internal/api/http/testing/fake_services.h"

namespace handler {
namespace {

using namespace std::chrono_literals;

// Sends a valid document and then one announced as too large, over real connections. The second
// must get the same 204, empty body and warning as a document that cannot be decoded, and must not
// reach the service.
TEST(ServedHandlerTest, OversizedBodyIsAnsweredLikeAnUndecodableOne) {
  logger::CapturedLog log(logger::Level::kDebug);
  api_http::FakeServices services;
  metrics::testing::FakeHTTPRecorder stats;
  auto h = New("tovri_vexa", services, services, services, services, stats);
  ASSERT_TRUE(h) << h.error().Text();
  base::WaitGroup wg;
  // The shared pointer lets the callback below be copied, which a promise alone would not allow,
  // and keeps the promise alive as long as any copy of the callback exists.
  auto bound = std::make_shared<std::promise<int>>();
  http_server::ServerOptions options;
  options.listening = [bound](int port) { bound->set_value(port); };
  // Port 0 lets the system choose a free port; the listening callback reports which one it became.
  auto shutdown = http_server::StartServer(wg, "127.0.0.1", 0, (*h)->AsHandler(), options);
  // Stops the server however the test ends.
  struct Stopper {
    http_server::ShutdownFunc shutdown;
    base::WaitGroup& wg;
    ~Stopper() { Stop(); }
    void Stop() {
      // Stop runs once in the test body and again in the destructor. The exchange empties the
      // function, so the shutdown itself happens a single time.
      if (shutdown) std::exchange(shutdown, nullptr)();
      wg.Wait();
    }
  } server{shutdown, wg};
  auto bound_port = bound->get_future();
  // The wait is bounded, so a server that does not come up fails the test after ten seconds
  // instead of hanging it.
  ASSERT_EQ(bound_port.wait_for(10s), std::future_status::ready);
  const int port = bound_port.get();

  const std::string path = "/v1.0/TrainSystemsMonitoringEventSynchronisation";
  const std::string doc = R"({"header":{"rollingStockNumber":"4711"}})";
  struct Case {
    std::string head, body;
    int status;
    // The count runs on over the cases: 1 after the first, and still 1 after the second, which
    // means that the oversized request made no call.
    int calls;  // of the service, counted from the start
  };
  // The second head announces one byte more than the limit, but only the short document follows.
  // The 204 must therefore come from the announced length, without waiting for the rest.
  const Case cases[] = {
      {fmt::format("POST {} HTTP/1.1\r\nHost: h\r\nContent-Length: {}\r\n\r\n", path, doc.size()),
       doc, 200, 1},
      {fmt::format("PUT {} HTTP/1.1\r\nHost: h\r\nContent-Length: {}\r\n\r\n", path,
                   http_server::kMaxBodyBytes + 1),
       doc, 204, 1},
  };
  for (const Case& c : cases) {
    // Each case gets its own connection, because the second leaves an unfinished body behind.
    http_server::testing::TestClient client(port);
    ASSERT_TRUE(client.Send(c.head));
    client.Send(c.body);  // the server may stop reading early
    auto res = client.Read();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->body, "");
    EXPECT_EQ(services.calls, c.calls);
  }
  // The server is stopped before the statistics and the log are read, so that no request is still
  // being recorded during the comparisons.
  server.Stop();
  // Both answers pass the statistics, the one given without reading the body too.
  const std::vector<metrics::testing::RecordedRequest> recorded = {
      {.path = "openevents_v1", .method = "POST", .source = "VEXA", .status = "200"},
      {.path = "openevents_v1", .method = "PUT", .source = "VEXA", .status = "204"},
  };
  EXPECT_EQ(stats.Requests(), recorded);
  auto warnings = log.Entries(logger::Level::kWarning);
  // The single warning belongs to the oversized PUT; the valid POST adds none.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].message, "invalid request json");
  auto debug = log.Entries(logger::Level::kDebug);
  ASSERT_FALSE(debug.empty());
  // The client's port differs from run to run, so the message is compared only up to the address.
  EXPECT_TRUE(debug[0].message.starts_with("Handling POST " + path + " from 127.0.0.1:"))
      << debug[0].message;
  // A document continues from the network thread to a handler thread; it is logged once.
  EXPECT_EQ(std::count_if(debug.begin(), debug.end(),
                          [](const auto& e) { return e.message.starts_with("Handling "); }),
            2);
}

// BlockingServices holds every service call until released, counting the calls.
// Nothing starts without blocking: every call takes the handler thread's way.
struct BlockingServices final : measurements::Service,
                                counters::Service,
                                events::Service,
                                openevents::Service {
  // A shared future lets any number of calls wait for one release. It must be set before the first
  // call, since waiting on a future without a state is undefined.
  std::shared_future<void> released;
  // Atomic because handler threads count while the test thread polls, and mutable because the
  // service methods are const.
  mutable std::atomic<int> calls = 0;

  // The call is counted before it blocks, so a test that sees calls at 1 knows that a thread is,
  // or is about to be, held here. After the release it returns no error, which counts as success.
  base::Error Wait() const {
    ++calls;
    released.wait();
    return {};
  }
  base::Error HandleMeasurements(const base::Context&, int64_t, const std::string&,
                                 const measurements::MeasurementSets&) const override {
    return Wait();
  }
  bool MeasurementSetIsInDataset(std::string_view, std::string_view) const override {
    return false;
  }
  base::Error HandleCounters(const base::Context&, int64_t,
                             const counters::Counters&) const override {
    return Wait();
  }
  base::Error HandleEvent(const base::Context&, const std::string&, const std::string&, int64_t,
                          std::optional<builders::Instant>, builders::Instant,
                          std::optional<events::GPS>) const override {
    return Wait();
  }
  base::Error HandleOpenEvent(const base::Context&, const std::string&, int64_t,
                              const std::vector<openevents::ActiveEvent>&) const override {
    return Wait();
  }
  // The four Start methods return false and leave the SendDone unused, so the work falls to the
  // blocking Handle methods above.
  bool StartMeasurements(const base::Context&, int64_t, const std::string&,
                         const measurements::MeasurementSets&,
                         amqp_connection::SendDone) const override {
    return false;
  }
  bool StartCounters(const base::Context&, int64_t, const counters::Counters&,
                     amqp_connection::SendDone) const override {
    return false;
  }
  bool StartEvent(const base::Context&, const std::string&, const std::string&, int64_t,
                  std::optional<builders::Instant>, builders::Instant, std::optional<events::GPS>,
                  amqp_connection::SendDone) const override {
    return false;
  }
  bool StartOpenEvent(const base::Context&, const std::string&, int64_t,
                      const std::vector<openevents::ActiveEvent>&,
                      amqp_connection::SendDone) const override {
    return false;
  }
};

// A document is decoded and validated on the network thread: an invalid one is answered there
// even while every handler thread is busy, and a valid one reaches its service whole.
TEST(ServedHandlerTest, InvalidDocumentIsAnsweredWhileTheHandlerThreadsAreBusy) {
  logger::CapturedLog log(logger::Level::kDebug);
  std::promise<void> release;
  BlockingServices services;
  // The future is handed over before the server starts, so no call can find it unset.
  services.released = release.get_future().share();
  metrics::testing::FakeHTTPRecorder stats;
  auto h = New("tovri_vexa", services, services, services, services, stats);
  ASSERT_TRUE(h) << h.error().Text();
  base::WaitGroup wg;
  auto bound = std::make_shared<std::promise<int>>();
  http_server::ServerOptions options;
  // With one handler thread, a single held call is enough to make them all busy.
  options.max_handler_threads = 1;
  options.listening = [bound](int port) { bound->set_value(port); };
  auto shutdown = http_server::StartServer(wg, "127.0.0.1", 0, (*h)->AsHandler(), options);
  struct Stopper {
    http_server::ShutdownFunc shutdown;
    base::WaitGroup& wg;
    std::promise<void>& release;
    ~Stopper() {
      // The release comes first: a service call still waiting would keep its handler thread from
      // ending, and the wait below would not return. A promise can be set only once, so the test
      // body must not release it as well.
      release.set_value();
      shutdown();
      wg.Wait();
    }
  } server{shutdown, wg, release};
  auto bound_port = bound->get_future();
  ASSERT_EQ(bound_port.wait_for(10s), std::future_status::ready);
  const int port = bound_port.get();

  const std::string path = "/v1.0/TrainSystemsMonitoringEventSynchronisation";
  auto post = [&](const std::string& body) {
    return fmt::format("POST {} HTTP/1.1\r\nHost: h\r\nContent-Length: {}\r\n\r\n{}", path,
                       body.size(), body);
  };
  // The valid document holds the only handler thread.
  http_server::testing::TestClient valid(port);
  ASSERT_TRUE(valid.Send(post(R"({"header":{"rollingStockNumber":"4711"}})")));
  auto deadline = std::chrono::steady_clock::now() + 10s;
  // Send returns before the server has passed the document on, so the test polls until the service
  // call has begun. Without this the invalid documents could arrive while the handler thread is
  // still free.
  while (services.calls == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(services.calls, 1);

  // The two bodies fail at different steps: "{" cannot be decoded, while the empty header decodes
  // but lacks the rolling stock number. Neither may need the handler thread, or it would wait
  // behind the valid document.
  for (const std::string& body : {std::string("{"), std::string(R"({"header":{}})")}) {
    http_server::testing::TestClient invalid(port);
    ASSERT_TRUE(invalid.Send(post(body)));
    auto res = invalid.Read();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 204);
  }
  // Still the one call of the valid document: neither invalid one reached a service.
  EXPECT_EQ(services.calls, 1);
  // One warning for each refused document.
  EXPECT_EQ(log.Entries(logger::Level::kWarning).size(), 2u);
}

// Every answer is counted in chain monitoring on the network thread. A flush that is held open
// (a metric whose value read waits) holds neither an answer nor the health endpoints.
TEST(ServedHandlerTest, AnswersWhileAChainMonitoringFlushIsHeldOpen) {
  logger::CapturedLog log(logger::Level::kDebug);
  // Removed last, after the spooler has stopped.
  const base::testing::TemporaryDirectory dir("served_handler_test");
  chain_monitoring::Spooler spooler;
  metrics::Metrics stats(spooler);
  base::WaitGroup wg;
  auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
  // The metric is shared between the store, whose flush blocks on it, and the cleanup code, which
  // lets it go.
  auto blocking = std::make_shared<chain_monitoring::BlockingMetric>();
  struct Cleanup {
    std::shared_ptr<chain_monitoring::BlockingMetric> blocking;
    base::CancelFunc cancel;
    base::WaitGroup& wg;
    ~Cleanup() {
      // The order matters: a flush waiting inside the metric cannot end on the cancellation alone,
      // so it is released before the spooler is cancelled and waited for.
      blocking->Release();
      cancel();
      wg.Wait();
    }
  } cleanup{blocking, cancel, wg};

  metrics::Config metrics_config{.chain_monitoring = true, .prometheus = std::nullopt};
  ASSERT_FALSE(stats.Configure(ctx, wg, &metrics_config, nullptr));
  // The short flush interval makes the first flush begin almost at once after the start.
  chain_monitoring::Config cm_config{.service = "tovri_vexa",
                                     .spool_directory = dir.Path().string(),
                                     .spool_file_name = "",
                                     .flush_interval = 10ms,
                                     .aggregation_interval = {},
                                     .is_disabled = false};
  ASSERT_FALSE(spooler.Configure(&cm_config));
  // The metric is added before the spooler starts, so that the first flush already meets it.
  spooler.GetStore().Add("tovri_vexa", blocking);
  ASSERT_FALSE(spooler.Start(ctx, &wg));
  // From here on a flush is under way and stuck. The server starts only afterwards, so every
  // request below is served during that flush.
  ASSERT_TRUE(blocking->Entered(10s)) << "no flush began";

  api_http::FakeServices services;
  auto h = New("tovri_vexa", services, services, services, services, stats);
  ASSERT_TRUE(h) << h.error().Text();
  auto bound = std::make_shared<std::promise<int>>();
  http_server::ServerOptions options;
  options.listening = [bound](int port) { bound->set_value(port); };
  // The server needs its own wait group. The spooler runs in wg until Cleanup cancels it, and
  // Cleanup is destroyed after Stopper; with a shared group, Stopper would wait for a spooler that
  // nobody had cancelled yet.
  base::WaitGroup server_wg;
  auto shutdown = http_server::StartServer(server_wg, "127.0.0.1", 0, (*h)->AsHandler(), options);
  // Stops the server however the test ends; a request still held by the flush is let go first.
  struct Stopper {
    http_server::ShutdownFunc shutdown;
    base::WaitGroup& wg;
    chain_monitoring::BlockingMetric& blocking;
    ~Stopper() {
      // Cleanup releases the metric again later. Both are needed, because a test that ends before
      // the server exists has only Cleanup to do it.
      blocking.Release();
      shutdown();
      wg.Wait();
    }
  } server{shutdown, server_wg, *blocking};
  auto bound_port = bound->get_future();
  ASSERT_EQ(bound_port.wait_for(10s), std::future_status::ready);
  const int port = bound_port.get();

  const std::string path = "/v1.0/TrainSystemsMonitoringDataPerformanceCounters";
  // The header has no rolling stock number, so the document is refused with 204 and the answer
  // does not depend on a service.
  const std::string invalid = R"({"header":{}})";
  const std::string requests[] = {
      fmt::format("POST {} HTTP/1.1\r\nHost: h\r\nContent-Length: {}\r\n\r\n{}", path,
                  invalid.size(), invalid),
      "GET /livez HTTP/1.1\r\nHost: h\r\n\r\n",
  };
  // The statuses belong to the requests by position: 204 for the refused document and 200 for the
  // health check.
  const int statuses[] = {204, 200};
  for (int round = 0; round < 2; ++round) {  // the second time, every metric exists already
    for (size_t i = 0; i < std::size(requests); ++i) {
      // A new connection for each request keeps one unanswered request from holding up the next.
      http_server::testing::TestClient client(port);
      ASSERT_TRUE(client.Send(requests[i]));
      // A flush held open would hold the answer until the end of the test.
      auto res = client.Read(10s);
      ASSERT_TRUE(res) << requests[i] << " was not answered";
      EXPECT_EQ(res->status, statuses[i]);
    }
  }
  auto counted = spooler.Rate("FromRS_VEXA", "counters_v1_POST_204");
  ASSERT_TRUE(counted);
  // Two rounds with one refused document each make 2; the health requests are not counted. The
  // second round must have added to the existing rate, not replaced it.
  EXPECT_EQ(counted->GetValue(), 2u);
  // This proves the setup: had a flush completed in the meantime, the answers would say nothing
  // about one held open.
  EXPECT_FALSE(std::filesystem::exists(dir / "tovri_vexa.txt")) << "the flush was held open";
}

}  // namespace
}  // namespace handler
