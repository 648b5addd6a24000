// metricsInstance: the process-wide state of the metrics component.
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
  std::optional<BuildInfoConfig> buildInfo;
  std::unique_ptr<chainmonitoringMetrics> cm;
  std::unique_ptr<prometheusMetrics> prom;

  // recordHTTPMetrics hands one request to both recorders; nothing while not configured.
  void recordHTTPMetrics(std::string_view path, std::string_view method, std::string_view source,
                         std::string_view statusCode,
                         std::chrono::steady_clock::time_point startTime);
};

// metricsInstance is the process-wide instance.
MetricsState& metricsInstance();

}  // namespace metrics
