#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "components/base/testing/free_port.h"
#include "components/chain_monitoring/spooler.h"
#include "components/http_server/testing/request.h"
#include "components/metrics/metrics.h"
#include "components/metrics/testing/gunzip.h"

namespace metrics {
namespace {

using base::testing::FreePort;
using http_server::testing::Request;
using metrics::testing::Gunzip;

TEST(ServeMetricsTest, ServesTheExpositionOnItsOwnPort) {
  chain_monitoring::Spooler spooler;
  Metrics metrics(spooler);
  base::WaitGroup wg;
  int port = FreePort();
  Config config;
  config.prometheus = PrometheusConfig{.port = port, .enabled = true};
  ASSERT_FALSE(metrics.Configure(base::Context::Background(), wg, &config, nullptr));
  metrics.RecordAMQPSend(Prefix::kToZELK, "addr", "events", "sent_ok", "tx",
                         std::chrono::steady_clock::now());
  auto shutdown = metrics.ServeMetrics(wg);
  ASSERT_TRUE(shutdown) << shutdown.error().Text();
  const std::string series =
      R"(amqp_messages_total{direction="tx",message_type="events",result="sent_ok",topic="addr"} 1)";

  auto plain = Request(port, {"GET", "/metrics"});
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.header.Get("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_NE(plain.body.find(series), std::string::npos) << plain.body;

  http_server::testing::OneRequest gzip("POST", "/metrics");
  gzip.header.Add("Accept-Encoding", "gzip");
  auto zipped = Request(port, gzip);
  EXPECT_EQ(zipped.status, 200);
  EXPECT_EQ(zipped.header.Get("Content-Encoding"), "gzip");
  EXPECT_NE(Gunzip(zipped.body).value_or("").find(series), std::string::npos);

  EXPECT_EQ(Request(port, {"GET", "/other"}).status, 404);

  (*shutdown)();
  wg.Wait();
}

TEST(ServeMetricsTest, GivesTheErrorWhenItsPortIsTaken) {
  chain_monitoring::Spooler spooler;
  Metrics metrics(spooler);
  base::WaitGroup wg;
  Config config;
  config.prometheus = PrometheusConfig{.port = FreePort(), .enabled = true};
  ASSERT_FALSE(metrics.Configure(base::Context::Background(), wg, &config, nullptr));
  auto first = metrics.ServeMetrics(wg);
  ASSERT_TRUE(first) << first.error().Text();
  auto second = metrics.ServeMetrics(wg);
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().Text().find("Address already in use"), std::string::npos)
      << second.error().Text();
  (*first)();
  wg.Wait();
}

TEST(ServeMetricsTest, StartsNothingWithoutPrometheus) {
  chain_monitoring::Spooler spooler;
  Metrics metrics(spooler);
  base::WaitGroup wg;
  metrics.ServeMetrics(wg).value()();  // not configured
  Config config;
  config.chain_monitoring = true;
  ASSERT_FALSE(metrics.Configure(base::Context::Background(), wg, &config, nullptr));
  metrics.ServeMetrics(wg).value()();
  wg.Wait();  // returns at once: nothing was started
}

}  // namespace
}  // namespace metrics
