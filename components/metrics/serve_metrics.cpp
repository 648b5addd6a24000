/*
 * Serves the metrics handler over HTTP at "/metrics" when metrics are configured, enabled and have
 * a port other than 0. ConfiguredPort makes that decision, and ServeMetrics then listens on a
 * descriptor it was handed or on the configured port.
 */
#include <unistd.h>

#include <memory>

#include "components/health_router/mux.h"
#include "components/metrics/metrics.h"
#include "components/metrics/prometheus_metrics.h"

namespace metrics {

std::optional<int64_t> Metrics::ConfiguredPort() const {
  // The flag is loaded first, with acquire, so prom_ is not touched until the flag is seen set.
  if (!configured_.load(std::memory_order_acquire) || !prom_ || !prom_->enabled ||
      prom_->port == 0) {
    return std::nullopt;
  }
  return prom_->port;
}

base::Result<http_server::ShutdownFunc> Metrics::ServeMetrics(base::WaitGroup& wg,
                                                              MetricsServing serving) const {
  std::optional<int64_t> configured_port = ConfiguredPort();
  if (!configured_port) {
    // No server will take over the descriptor here, so it is closed to avoid a leak.
    if (serving.listener_fd && *serving.listener_fd >= 0) ::close(*serving.listener_fd);
    // The caller gets a callable shutdown function even though nothing was started.
    return http_server::ShutdownFunc([] {});
  }
  auto mux = std::make_shared<health_router::Mux>();
  mux->Handle("/metrics", MetricsHandler());
  // The shared pointer keeps the mux alive for as long as the handler exists.
  http_server::Handler handler = [mux](http_server::ResponseWriter& w, http_server::Request& r) {
    mux->ServeHTTP(w, r);
  };
  http_server::ServerOptions options;
  options.listening_socket = std::move(serving.listening_socket);
  options.heartbeat = std::move(serving.heartbeat);
  if (serving.listener_fd) {
    return http_server::ListenAndServeOn(wg, *serving.listener_fd, std::move(handler),
                                         std::move(options));
  }
  // A port beyond the valid range must not wrap into a valid one; listening reports it.
  int port =
      *configured_port < 0 || *configured_port > 65535 ? -1 : static_cast<int>(*configured_port);
  return http_server::ListenAndServe(wg, "", port, std::move(handler), std::move(options));
}

}  // namespace metrics
