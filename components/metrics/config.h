// Config: the "metrics" section of the service configuration.
#pragma once

#include <cstdint>
#include <optional>

namespace metrics {

// PrometheusConfig is the Prometheus back end and its endpoint.
struct PrometheusConfig {
  int64_t port = 0;      // "port"
  bool enabled = false;  // "enabled"

  template <typename V>
  void VisitFields(V&& visit) {
    visit("port", port);
    visit("enabled", enabled);
  }
};

// Config is the "metrics" section.
struct Config {
  bool chain_monitoring = false;               // "chainmonitoring"
  std::optional<PrometheusConfig> prometheus;  // "prometheus"; absent means disabled

  template <typename V>
  void VisitFields(V&& visit) {
    visit("chainmonitoring", chain_monitoring);
    visit("prometheus", prometheus);
  }
};

}  // namespace metrics
