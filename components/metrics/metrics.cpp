/*
 * Sets up the two metrics back ends and passes recorded events on to them. Configure checks the
 * configuration, builds both back ends, registers the Prometheus metrics and sets configured_
 * last; the record methods return at once until they see that flag. AMQP sends and HTTP requests
 * go to both back ends, quarantine entries to Prometheus alone. The registry exists from
 * construction, so the exposition handler can be made at any time.
 */
#include "components/metrics/metrics.h"

#include <prometheus/registry.h>

#include <exception>

#include "components/metrics/chainmonitoring_metrics.h"
#include "components/metrics/exposition_handler.h"
#include "components/metrics/prometheus_metrics.h"

namespace metrics {

namespace {

// An absent Prometheus section counts as disabled, and the port matters only when Prometheus is
// enabled. A zero port then fails the whole configuration, even with chain monitoring on.
base::Error Validate(const Config& config) {
  bool prometheus = config.prometheus && config.prometheus->enabled;
  if (!config.chain_monitoring && !prometheus) return base::Error::New("no metrics types enabled");
  if (prometheus && config.prometheus->port == 0) {
    return base::Error::New("port cannot be zero when prometheus is enabled");
  }
  return {};
}

}  // namespace

Metrics::Metrics(chain_monitoring::Spooler& spooler, base::Duration build_info_period)
    : spooler_(spooler),
      build_info_period_(build_info_period),
      registry_(std::make_shared<prometheus::Registry>()) {}

// Defined here because the header only declares the back-end classes, and the unique_ptr members
// need the complete types to delete them.
Metrics::~Metrics() = default;

base::Error Metrics::Configure(const base::Context& ctx, base::WaitGroup& wg, const Config* config,
                               const BuildInfoConfig* build_info) {
  if (config == nullptr) return base::Error::New("config cannot be nil");
  // Both checks come before the first member is written, so a refused configuration changes
  // nothing.
  if (auto err = Validate(*config)) return err;

  config_ = *config;
  build_info_ = build_info != nullptr ? std::optional(*build_info) : std::nullopt;
  cm_ = std::make_unique<ChainmonitoringMetrics>(config->chain_monitoring, spooler_);
  // Both back ends are built even when disabled, so the record methods can call them without a
  // null check.
  prom_ = std::make_unique<PrometheusMetrics>(config->prometheus, build_info_, build_info_period_);
  if (prom_->enabled) {
    // The names are fixed and valid, so the registry has no reason to refuse them; should it
    // throw all the same, the object stays unconfigured instead of the process ending.
    try {
      prom_->RegisterMetrics(*registry_);
      prom_->SetupBuildInfo(ctx, wg, registry_);
    } catch (const std::exception& e) {
      return base::Errorf("failed to register the prometheus metrics: {}", e.what());
    }
  }
  // The release store pairs with the acquire loads in the record methods: a thread that reads true
  // also sees cm_ and prom_ as written above.
  configured_.store(true, std::memory_order_release);
  return {};
}

http_server::Handler Metrics::MetricsHandler() const { return ExpositionHandler(registry_); }

void Metrics::RecordAMQPSend(Prefix prefix, std::string_view address, std::string_view message_type,
                             std::string_view label, std::string_view direction,
                             std::chrono::steady_clock::time_point start) {
  if (!configured_.load(std::memory_order_acquire)) return;
  cm_->RecordAMQPMetrics(prefix, address, message_type, label, direction, start);
  prom_->RecordAMQPMetrics(prefix, address, message_type, label, direction, start);
}

void Metrics::RecordHTTPRequest(std::string_view path, std::string_view method,
                                std::string_view source, std::string_view status,
                                std::chrono::steady_clock::time_point start) {
  if (!configured_.load(std::memory_order_acquire)) return;
  cm_->RecordHTTPRequest(path, method, source, status, start);
  prom_->RecordHTTPRequest(path, method, source, status, start);
}

void Metrics::InitQuarantineSeries(std::initializer_list<std::string_view> causes) {
  // Until Configure succeeds prom_ may be null, so this check also guards the pointer.
  if (!configured_.load(std::memory_order_acquire)) return;
  prom_->InitQuarantineSeries(causes);
}

void Metrics::RecordQuarantineKept() {
  if (!configured_.load(std::memory_order_acquire)) return;
  prom_->RecordQuarantineKept();
}

void Metrics::RecordQuarantineDropped(std::string_view cause) {
  if (!configured_.load(std::memory_order_acquire)) return;
  prom_->RecordQuarantineDropped(cause);
}

void Metrics::RecordQuarantineDirectoryBytes(uint64_t bytes) {
  if (!configured_.load(std::memory_order_acquire)) return;
  prom_->RecordQuarantineDirectoryBytes(bytes);
}

}  // namespace metrics
