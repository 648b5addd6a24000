#include <memory>

#include "components/health_router/mux.h"
#include "components/metrics/exposition_handler.h"
#include "components/metrics/metrics.h"
#include "components/metrics/metrics_instance.h"

namespace metrics {

base::Result<http_server::ShutdownFunc> ServeMetrics(base::WaitGroup& wg) {
  MetricsState& m = MetricsInstance();
  if (!m.configured.load(std::memory_order_acquire) || !m.prom || !m.prom->enabled ||
      m.prom->port == 0) {
    return http_server::ShutdownFunc([] {});
  }
  // A port beyond the valid range must not wrap into a valid one; listening reports it.
  int64_t configured_port = m.prom->port;
  int port =
      configured_port < 0 || configured_port > 65535 ? -1 : static_cast<int>(configured_port);
  auto mux = std::make_shared<health_router::Mux>();
  mux->Handle("/metrics", ExpositionHandler(DefaultRegistry()));
  return http_server::ListenAndServe(
      wg, "", port,
      [mux](http_server::ResponseWriter& w, http_server::Request& r) { mux->ServeHTTP(w, r); });
}

}  // namespace metrics
