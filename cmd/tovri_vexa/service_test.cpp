// Starts the service in this process on free ports over a fake AMQP client, and follows its
// start-up and shutdown from outside: what the ports answer and what the connection is asked,
// in order.
#include "cmd/tovri_vexa/service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cmd/tovri_vexa/startup_steps.h"
#include "components/base/testing/free_port.h"
#include "components/base/testing/temporary_directory.h"
#include "components/http_server/testing/test_client.h"
#include "components/logger/logger.h"

namespace tovri_vexa {
namespace {

using namespace std::chrono_literals;

// Timeline records in order what the service does, as seen from outside: the connection's dial
// and close, and each change of what the ingest port ("refuses", "listening", "ready") and the
// metrics port ("refuses", "listening") answer. The ports are probed at the dial and the close,
// whenever the thread that made the timeline logs (every start-up and shutdown step does), and
// when the test asks. Installed as the logger's only output.
class Timeline : public logger::Output {
 public:
  // A port of 0 is not probed.
  Timeline(int ingest_port, int metrics_port)
      : ingest_port_(ingest_port), metrics_port_(metrics_port) {}

  void Write(const logger::Entry& /*entry*/) override {
    if (std::this_thread::get_id() == owner_) Probe();
  }

  void Probe() {
    std::lock_guard lock(mu_);
    ProbeLocked();
  }

  // Record probes the ports, then records the event.
  void Record(std::string event) {
    std::lock_guard lock(mu_);
    ProbeLocked();
    events_.push_back(std::move(event));
  }

  std::vector<std::string> Events() {
    std::lock_guard lock(mu_);
    return events_;
  }

 private:
  static std::string Answer(int port, bool readiness) {
    http_server::testing::TestClient client(port);
    if (!client.Connected()) return "refuses";
    if (!readiness) return "listening";
    if (!client.Send("GET /readyz HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")) {
      return "listening";
    }
    auto answer = client.Read(10s);
    return answer && answer->status == 200 ? "ready" : "listening";
  }

  void ProbeLocked() {
    Change("ingest", ingest_port_, true, ingest_);
    Change("metrics", metrics_port_, false, metrics_);
  }

  void Change(const std::string& name, int port, bool readiness, std::string& known) {
    if (port == 0) return;
    std::string now = Answer(port, readiness);
    if (now != known) events_.push_back(name + " " + now);
    known = std::move(now);
  }

  const int ingest_port_;
  const int metrics_port_;
  const std::thread::id owner_ = std::this_thread::get_id();
  std::mutex mu_;
  std::string ingest_ = "refuses";   // guarded by mu_
  std::string metrics_ = "refuses";  // guarded by mu_
  std::vector<std::string> events_;  // guarded by mu_
};

// FakeClient stands in for the connection to the broker: every operation succeeds at once, and
// the close is recorded on the timeline.
class FakeClient : public amqp_connection::Client {
 public:
  explicit FakeClient(Timeline& timeline) : timeline_(timeline) {}
  base::Error BeginSession(const base::Context&) override { return {}; }
  amqp_connection::LinkAttach StartSender(const std::string&,
                                          const amqp_connection::SenderOptions&) override {
    return {};
  }
  base::Error Send(const base::Context&, int, proton::message) override { return {}; }
  void SendAsync(const base::Context&, int, proton::message, base::Clock::time_point,
                 std::function<void(const base::Error&)> done) override {
    done({});
  }
  base::Error CloseSender(const base::Context&, int) override { return {}; }
  base::Error CloseSession(const base::Context&) override { return {}; }
  base::Error Close(const base::Context&) override {
    timeline_.Record("connection closed");
    return {};
  }
  void Abort() override {}

 private:
  Timeline& timeline_;
};

// LogTo makes the output the logger's only one for its lifetime.
struct LogTo {
  explicit LogTo(std::shared_ptr<logger::Output> output) {
    logger::SetOutputs({std::move(output)});
  }
  ~LogTo() { logger::ResetDefaults(); }
};

// StartingConfig gives a configuration that passes every start-up step, with the example datasets
// and enumeration files, spooling into dir.
config::Config StartingConfig(int ingest_port, int metrics_port, const std::filesystem::path& dir) {
  config::Config cfg = config::NewConfig();
  cfg.server.port = ingest_port;
  cfg.metrics = metrics::Config{
      .chain_monitoring = true,
      .prometheus = metrics::PrometheusConfig{.port = metrics_port, .enabled = true}};
  cfg.chain_monitoring_config = chain_monitoring::Config{};
  cfg.chain_monitoring_config->service = "tovri_vexa";
  cfg.chain_monitoring_config->spool_directory = dir.string();
  cfg.amqp.url = "amqp://127.0.0.1:5672";
  cfg.enumerations = {.base_directory = "../../examples/enumerations",
                      .files = {{.name = "measurements.yml", .tovri_type = "measurements"},
                                {.name = "counters.yml", .tovri_type = "counters"}}};
  cfg.datasets = {{.filepath = "../../examples/datasets/pelkan_a.yml", .pelkan_model = "PELKAN_A"}};
  return cfg;
}

TEST(StartUpTest, StartsAndStopsInOrder) {
  struct Case {
    std::string name;
    // change spoils the configuration for a step that fails; it gives the metrics port to probe.
    std::function<int(config::Config&, const std::filesystem::path&)> change;
    std::string fatal;  // the failure's message; empty: the service starts and runs
    std::vector<std::string> events;
  };
  auto metrics_port = [](config::Config& cfg, auto&) {
    return static_cast<int>(cfg.metrics->prometheus->port);
  };
  const Case cases[] = {
      {"starts, serves and stops",
       metrics_port,
       "",
       {"dialled", "ingest listening", "metrics listening", "ingest ready", "ingest refuses",
        "metrics refuses", "connection closed"}},
      {"a datasets file that is missing: nothing starts",
       [&](config::Config& cfg, auto& dir) {
         cfg.datasets[0].filepath = (dir / "none.yml").string();
         return metrics_port(cfg, dir);
       },
       "unable to load datasets configuration",
       {}},
      {"an enumeration file that is missing: the connection is closed again",
       [&](config::Config& cfg, auto& dir) {
         cfg.enumerations.base_directory = dir.string();
         return metrics_port(cfg, dir);
       },
       "Failed to setup AMQP connection",
       {"dialled", "connection closed"}},
      {"a metrics port that cannot be listened on: the ingest server stops again",
       [](config::Config& cfg, auto&) {
         cfg.metrics->prometheus->port = -5;
         return 0;
       },
       "unable to listen on metrics port -5",
       {"dialled", "ingest listening", "ingest refuses", "connection closed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::testing::TemporaryDirectory dir("service_test");
    const int ingest_port = base::testing::FreePort();
    StartupState state;
    state.train_type = "DRAX";
    state.rolling_stock_number = "4711";
    state.config = StartingConfig(ingest_port, base::testing::FreePort(), dir.Path());
    const int probed_metrics_port = c.change(state.config, dir.Path());
    std::tie(state.ctx, state.cancel) = base::Context::WithCancel(base::Context::Background());
    state.start_time = std::chrono::system_clock::now();

    auto timeline = std::make_shared<Timeline>(ingest_port, probed_metrics_port);
    const LogTo log_to(timeline);
    auto service = Service::Start(
        state,
        [&](const base::Context&, const amqp_connection::DialOptions&,
            std::function<void()>) -> base::Result<std::unique_ptr<amqp_connection::Client>> {
          timeline->Record("dialled");
          return std::make_unique<FakeClient>(*timeline);
        });
    if (c.fatal.empty()) {
      ASSERT_TRUE(service.has_value()) << service.error().Text();
      const int status = (*service)->Run([&] {
        timeline->Probe();
        return SIGTERM;
      });
      EXPECT_EQ(status, 0);
    } else {
      ASSERT_FALSE(service.has_value());
      EXPECT_EQ(service.error().Text(), c.fatal);
      EXPECT_TRUE(FatalCause(service.error())) << "no cause to log";
    }
    timeline->Probe();  // nothing is left listening
    EXPECT_THAT(timeline->Events(), ::testing::ElementsAreArray(c.events));
  }
}

}  // namespace
}  // namespace tovri_vexa
