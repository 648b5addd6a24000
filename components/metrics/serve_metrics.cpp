#include <memory>

#include "components/health_router/mux.h"
#include "components/metrics/metrics.h"
#include "components/metrics/prometheus_metrics.h"

namespace metrics {

base::Result<http_server::ShutdownFunc> Metrics::ServeMetrics(base::WaitGroup& wg) const {
  if (!configured_.load(std::memory_order_acquire) || !prom_ || !prom_->enabled ||
      prom_->port == 0) {
    return http_server::ShutdownFunc([] {});
  }
  // A port beyond the valid range must not wrap into a valid one; listening reports it.
  int64_t configured_port = prom_->port;
  int port =
      configured_port < 0 || configured_port > 65535 ? -1 : static_cast<int>(configured_port);
  auto mux = std::make_shared<health_router::Mux>();
  mux->Handle("/metrics", MetricsHandler());
  return http_server::ListenAndServe(
      wg, "", port,
      [mux](http_server::ResponseWriter& w, http_server::Request& r) { mux->ServeHTTP(w, r); });
}

}  // namespace metrics
