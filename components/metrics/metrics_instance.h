// MetricsInstance: the process-wide state of the metrics component.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "components/metrics/build_info.h"
#include "components/metrics/chainmonitoring_metrics.h"
#include "components/metrics/config.h"
#include "components/metrics/prometheus_metrics.h"

namespace metrics {

// MetricsState holds the configuration and the two recorders. Written by Configure during start-up
// before configured is set; only read afterwards.
struct MetricsState {
  std::atomic<bool> configured{false};
  Config config;
  std::optional<BuildInfoConfig> build_info;
  std::unique_ptr<ChainmonitoringMetrics> cm;
  std::unique_ptr<PrometheusMetrics> prom;

  // RecordHTTPMetrics hands one request to both recorders; nothing while not configured.
  void RecordHTTPMetrics(std::string_view path, std::string_view method, std::string_view source,
                         std::string_view status_code,
                         std::chrono::steady_clock::time_point start_time);
};

// MetricsInstance is the process-wide instance.
MetricsState& MetricsInstance();

}  // namespace metrics
