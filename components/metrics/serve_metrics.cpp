#include <memory>

#include "components/health_router/mux.h"
#include "components/metrics/exposition_handler.h"
#include "components/metrics/metrics.h"
#include "components/metrics/metrics_instance.h"

namespace metrics {

http_server::ShutdownFunc ServeMetrics(base::WaitGroup& wg) {
  metricsState& m = metricsInstance();
  if (!m.configured.load(std::memory_order_acquire) || !m.prom || !m.prom->enabled ||
      m.prom->port == 0) {
    return [] {};
  }
  auto mux = std::make_shared<health_router::Mux>();
  mux->Handle("/metrics", expositionHandler(defaultRegistry()));
  return http_server::StartServer(
      wg, "", static_cast<int>(m.prom->port),
      [mux](http_server::ResponseWriter& w, http_server::Request& r) { mux->ServeHTTP(w, r); });
}

}  // namespace metrics
