// Config: the "metrics" section of the service configuration.
#pragma once

#include <cstdint>
#include <optional>

namespace metrics {

// PrometheusConfig is the Prometheus back end and its endpoint.
struct PrometheusConfig {
  int64_t Port = 0;      // "port"
  bool Enabled = false;  // "enabled"

  template <typename V>
  void VisitFields(V&& visit) {
    visit("port", Port);
    visit("enabled", Enabled);
  }
};

// Config is the "metrics" section.
struct Config {
  bool ChainMonitoring = false;                // "chainmonitoring"
  std::optional<PrometheusConfig> Prometheus;  // "prometheus"; absent means disabled

  template <typename V>
  void VisitFields(V&& visit) {
    visit("chainmonitoring", ChainMonitoring);
    visit("prometheus", Prometheus);
  }
};

}  // namespace metrics
