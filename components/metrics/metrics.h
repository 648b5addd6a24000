// The metrics component: configuration, recording of AMQP sends, HTTP requests and the
// quarantine's entries, and the Prometheus endpoint.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "components/base/context.h"
#include "components/base/duration.h"
#include "components/base/error.h"
#include "components/base/wait_group.h"
#include "components/chain_monitoring/spooler.h"
#include "components/http_server/response_writer.h"
#include "components/http_server/server.h"
#include "components/metrics/build_info.h"
#include "components/metrics/config.h"
#include "components/metrics/http_recorder.h"
#include "components/metrics/prefix.h"
#include "components/metrics/quarantine_recorder.h"
#include "components/metrics/recorder.h"

namespace prometheus {
class Registry;
}  // namespace prometheus

namespace metrics {

class ChainmonitoringMetrics;
class PrometheusMetrics;

// AMQPMessageType names the kind of message sent: "measurements", "counters", "events",
// "openevents".
using AMQPMessageType = std::string_view;

// kBuildInfoPeriod is the time after Configure at which "build_info" is set.
inline constexpr base::Duration kBuildInfoPeriod = std::chrono::seconds(60);

// MetricsServing is how ServeMetrics serves; the default binds the configured port.
struct MetricsServing {
  // listener_fd, when set, is a TCP socket bound and listening already (one kept across a
  // restart) that the server takes over instead of binding: see http_server::ListenAndServeOn.
  // Its port is not checked against the configured one (ConfiguredPort).
  std::optional<int> listener_fd;
  // listening_socket and heartbeat: see http_server::ServerOptions.
  std::function<void(int fd)> listening_socket;
  std::shared_ptr<http_server::Heartbeat> heartbeat;
};

// Metrics is the metrics component: it hands every recorded AMQP send and HTTP request to its
// two back ends, chain monitoring (rate metrics of a spooler's store) and Prometheus (a registry
// of its own), and serves that registry; the quarantine's entries go to Prometheus alone. It
// records nothing until Configure succeeds, and nothing ever after a failed Configure. Configure
// and ServeMetrics run on the start-up thread; recording is thread-safe and, once configured, only
// reads the object.
class Metrics final : public AMQPRecorder, public HTTPRecorder, public QuarantineRecorder {
 public:
  // Metrics counts chain-monitoring events in the rate metrics of spooler, which must outlive
  // it; build_info_period is the wait before "build_info" is set.
  explicit Metrics(chain_monitoring::Spooler& spooler,
                   base::Duration build_info_period = kBuildInfoPeriod);
  ~Metrics() override;
  Metrics(const Metrics&) = delete;
  Metrics& operator=(const Metrics&) = delete;

  // Configure sets up the back ends that config enables. It fails with "config cannot be nil",
  // "no metrics types enabled" or "port cannot be zero when prometheus is enabled", and the
  // object then records nothing. build_info may be absent; when present and enabled,
  // "build_info" is set once after the build-info period by a task counted in wg that ends early
  // with ctx. Call once, before anything is recorded.
  base::Error Configure(const base::Context& ctx, base::WaitGroup& wg, const Config* config,
                        const BuildInfoConfig* build_info);

  // ServeMetrics serves "/metrics" on the configured port when Prometheus is enabled, with a
  // server counted in wg, and gives its shutdown function, or the error when the port cannot be
  // listened on (or serving.listener_fd is not a listening TCP socket); otherwise a function
  // that does nothing, and serving.listener_fd is closed. The descriptor is the call's in every
  // case. The object must outlive the server.
  base::Result<http_server::ShutdownFunc> ServeMetrics(base::WaitGroup& wg,
                                                       MetricsServing serving = {}) const;

  // ConfiguredPort is the port that ServeMetrics serves on as configured, or none when it
  // serves nothing (not configured, or Prometheus disabled). Start-up thread.
  std::optional<int64_t> ConfiguredPort() const;

  // MetricsHandler answers every request with the Prometheus text exposition of the registry
  // (ExpositionHandler); what ServeMetrics serves on "/metrics". Safe to call from any thread.
  http_server::Handler MetricsHandler() const;

  void RecordAMQPSend(Prefix prefix, std::string_view address, std::string_view message_type,
                      std::string_view label, std::string_view direction,
                      std::chrono::steady_clock::time_point start) override;
  void RecordHTTPRequest(std::string_view path, std::string_view method, std::string_view source,
                         std::string_view status,
                         std::chrono::steady_clock::time_point start) override;

  // InitQuarantineSeries shows the quarantine's series at zero ("quarantine_entries_kept_total",
  // "quarantine_entries_dropped_total" for each of the causes, "quarantine_directory_bytes"),
  // so that they are there from the start and a first drop is an increase. Call it once a
  // quarantine runs, after Configure; without it each series appears with its first record.
  void InitQuarantineSeries(std::initializer_list<std::string_view> causes);
  void RecordQuarantineKept() override;
  void RecordQuarantineDropped(std::string_view cause) override;
  void RecordQuarantineDirectoryBytes(uint64_t bytes) override;

 private:
  chain_monitoring::Spooler& spooler_;
  const base::Duration build_info_period_;
  const std::shared_ptr<prometheus::Registry> registry_;
  // The fields below are written by Configure before configured_ is set, and only read after.
  std::atomic<bool> configured_{false};
  Config config_;
  std::optional<BuildInfoConfig> build_info_;
  std::unique_ptr<ChainmonitoringMetrics> cm_;
  std::unique_ptr<PrometheusMetrics> prom_;
};

// RecordStatsMiddleware gives middleware that records every request it passes with recorder,
// which must outlive it: the request URL as it arrived (path and query) is looked up in
// known_endpoints for the path name ("unknown" when absent) and in endpoint_sources for the
// source (default_source when absent); the status is the one the handler wrote, 200 when it
// wrote none. The maps are copied.
http_server::Middleware RecordStatsMiddleware(HTTPRecorder& recorder,
                                              std::map<std::string, std::string> known_endpoints,
                                              std::map<std::string, std::string> endpoint_sources,
                                              std::string default_source);

}  // namespace metrics
