/*
 * Starts the metrics HTTP server on real sockets and checks the answers a client gets, which
 * socket the server uses and what happens without a Prometheus configuration. The serving tests
 * configure the fixture's metrics object first, call ServeMetrics with the shared wait group, send
 * requests or compare ports, then call the returned shutdown function and only after that wait on
 * the group. StartsNothingWithoutPrometheus covers the other path, in which the same calls succeed
 * but leave no server behind.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <string>

#include "components/base/testing/free_port.h"
#include "components/chain_monitoring/spooler.h"
#include "components/http_server/testing/loopback_listener.h"
#include "components/http_server/testing/request.h"
#include "components/metrics/metrics.h"
#include "components/metrics/testing/gunzip.h"

namespace metrics {
namespace {

using base::testing::FreePort;
using http_server::testing::Request;
using metrics::testing::Gunzip;
using namespace std::chrono_literals;

// ServeMetricsTest holds a metrics object of its own; ServeOn configures it to serve Prometheus
// on the port.
class ServeMetricsTest : public ::testing::Test {
 protected:
  void ServeOn(int port) {
    Config config;
    config.prometheus = PrometheusConfig{.port = port, .enabled = true};
    // Configure gives an error that tests false when there is none. A failed ASSERT leaves only
    // this helper, so the tests wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_FALSE(metrics_.Configure(base::Context::Background(), wg_, &config, nullptr));
  }

  // Declared before metrics_, which is built from it; members are destroyed in reverse order, so
  // the spooler also outlives the metrics object.
  chain_monitoring::Spooler spooler_;
  Metrics metrics_{spooler_};
  base::WaitGroup wg_;
};

TEST_F(ServeMetricsTest, ServesTheExpositionOnItsOwnPort) {
  int port = FreePort();
  ASSERT_NO_FATAL_FAILURE(ServeOn(port));
  // Recorded once before the server starts, so the series below must read exactly 1; the arguments
  // come back as the labels topic, message_type, result and direction.
  metrics_.RecordAMQPSend(Prefix::kToZELK, "addr", "events", "sent_ok", "tx",
                          std::chrono::steady_clock::now());
  auto shutdown = metrics_.ServeMetrics(wg_);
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
  // A body that does not unzip becomes an empty string, in which the series is not found, so the
  // check fails without reading an empty optional.
  EXPECT_NE(Gunzip(zipped.body).value_or("").find(series), std::string::npos);

  EXPECT_EQ(Request(port, {"GET", "/other"}).status, 404);

  (*shutdown)();
  wg_.Wait();
}

TEST_F(ServeMetricsTest, GivesTheErrorWhenItsPortIsTaken) {
  ASSERT_NO_FATAL_FAILURE(ServeOn(FreePort()));
  auto first = metrics_.ServeMetrics(wg_);
  ASSERT_TRUE(first) << first.error().Text();
  // The first server still holds the configured port here, so this one cannot bind it; shutting
  // the first down earlier would remove the conflict.
  auto second = metrics_.ServeMetrics(wg_);
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().Text().find("Address already in use"), std::string::npos)
      << second.error().Text();
  (*first)();
  wg_.Wait();
}

TEST_F(ServeMetricsTest, ServesOnAHandedOverListenerWithItsHeartbeat) {
  int listener = http_server::testing::ListenOnLoopback();
  ASSERT_GE(listener, 0);
  // The port is read back from the open socket and then configured, so that ConfiguredPort and the
  // requests agree with the listener.
  int port = http_server::ListenerPort(listener).value();
  ASSERT_NO_FATAL_FAILURE(ServeOn(port));
  EXPECT_EQ(metrics_.ConfiguredPort(), port);

  int given = -1;
  auto heartbeat = std::make_shared<http_server::Heartbeat>();
  auto shutdown = metrics_.ServeMetrics(wg_, {.listener_fd = listener,
                                              .listening_socket = [&given](int fd) { given = fd; },
                                              .heartbeat = heartbeat});
  ASSERT_TRUE(shutdown) << shutdown.error().Text();
  // Checked right after ServeMetrics returns, with no waiting, so the callback must have run
  // during the call.
  EXPECT_EQ(given, listener);
  EXPECT_EQ(Request(port, {"GET", "/metrics"}).status, 200);
  std::promise<void> answered;
  heartbeat->Probe([&answered] { answered.set_value(); });
  // The time limit turns a heartbeat that does not answer into a failed check instead of a test
  // that hangs.
  EXPECT_EQ(answered.get_future().wait_for(10s), std::future_status::ready);
  (*shutdown)();
  wg_.Wait();
}

TEST_F(ServeMetricsTest, GivesTheListeningSocketOfThePortItBinds) {
  int port = FreePort();
  ASSERT_NO_FATAL_FAILURE(ServeOn(port));
  int given_port = 0;
  auto shutdown = metrics_.ServeMetrics(
      wg_, {.listener_fd = std::nullopt,
            .listening_socket =
                [&given_port](int fd) { given_port = http_server::ListenerPort(fd).value(); },
            .heartbeat = nullptr});
  ASSERT_TRUE(shutdown) << shutdown.error().Text();
  EXPECT_EQ(given_port, port);
  (*shutdown)();
  wg_.Wait();
}

TEST_F(ServeMetricsTest, StartsNothingWithoutPrometheus) {
  EXPECT_EQ(metrics_.ConfiguredPort(), std::nullopt);
  // The first call unwraps the result, the second runs the shutdown function, which must be
  // callable even when no server was started.
  metrics_.ServeMetrics(wg_).value()();  // not configured
  Config config;
  config.chain_monitoring = true;
  ASSERT_FALSE(metrics_.Configure(base::Context::Background(), wg_, &config, nullptr));
  EXPECT_EQ(metrics_.ConfiguredPort(), std::nullopt);
  metrics_.ServeMetrics(wg_).value()();
  // A listener handed over for a server that is not started is closed.
  int listener = http_server::testing::ListenOnLoopback();
  ASSERT_GE(listener, 0);
  metrics_
      .ServeMetrics(wg_, {.listener_fd = listener, .listening_socket = {}, .heartbeat = nullptr})
      .value()();
  // F_GETFD fails with EBADF on a closed descriptor; errno is checked next, before another call
  // can change it.
  EXPECT_EQ(::fcntl(listener, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
  wg_.Wait();  // returns at once: nothing was started
}

}  // namespace
}  // namespace metrics
