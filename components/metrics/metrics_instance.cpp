/*
 * Keeps one metrics state for the whole process and offers free functions that configure it and
 * record into it. Configure validates, fills the state, registers with the default registry and
 * sets the configured flag last; recording does nothing until that flag is seen. GlobalRecorder
 * gives the same recording path to code that takes an AMQPRecorder. ResetForTesting undoes the
 * configuration so that a test can start afresh.
 */
#include "components/metrics/metrics_instance.h"

#include <exception>

#include "components/metrics/metrics.h"
#include "components/metrics/recorder.h"

namespace metrics {

namespace {

// At least one back end must be on, and an enabled Prometheus needs a port other than zero; the
// port of a disabled one is not looked at.
base::Error Validate(const Config& config) {
  bool prometheus = config.prometheus && config.prometheus->enabled;
  if (!config.chain_monitoring && !prometheus) return base::Error::New("no metrics types enabled");
  if (prometheus && config.prometheus->port == 0) {
    return base::Error::New("port cannot be zero when prometheus is enabled");
  }
  return {};
}

}  // namespace

// The static is initialised once even when several threads come first together. It is never
// deleted, so threads still recording while the process exits do not meet a destroyed object.
MetricsState& MetricsInstance() {
  static auto* instance = new MetricsState();  // lives as long as the process
  return *instance;
}

base::Error Configure(const base::Context& ctx, base::WaitGroup& wg, const Config* config,
                      const BuildInfoConfig* build_info) {
  if (config == nullptr) return base::Error::New("config cannot be nil");
  if (auto err = Validate(*config)) return err;

  // The state is touched only after the checks, so a refused configuration leaves it as it was.
  MetricsState& m = MetricsInstance();
  m.config = *config;
  m.build_info = build_info != nullptr ? std::optional(*build_info) : std::nullopt;
  m.cm = std::make_unique<ChainmonitoringMetrics>(config->chain_monitoring);
  m.prom = std::make_unique<PrometheusMetrics>(config->prometheus, m.build_info);
  if (m.prom->enabled) {
    auto registry = DefaultRegistry();
    // The names are fixed and valid, so the registry has no reason to refuse them; should it
    // throw all the same, the instance stays unconfigured instead of the process ending.
    try {
      m.prom->RegisterMetrics(*registry);
      m.prom->SetupBuildInfo(ctx, wg, registry);
    } catch (const std::exception& e) {
      return base::Errorf("failed to register the prometheus metrics: {}", e.what());
    }
  }
  // Set last and with release order, so a recorder that reads true with acquire also sees the
  // pointers and the configuration written above.
  m.configured.store(true, std::memory_order_release);
  return {};
}

void RecordAMQPMetrics(Prefix prefix, std::string_view address, AMQPMessageType message_type,
                       std::string_view label, std::string_view direction,
                       std::chrono::steady_clock::time_point start) {
  MetricsState& m = MetricsInstance();
  if (!m.configured.load(std::memory_order_acquire)) return;
  m.cm->RecordAMQPMetrics(prefix, address, message_type, label, direction, start);
  m.prom->RecordAMQPMetrics(prefix, address, message_type, label, direction, start);
}

void RecordAMQPMetrics(Prefix prefix, std::string_view address, AMQPMessageType message_type,
                       std::string_view label, std::string_view direction,
                       std::chrono::system_clock::time_point start) {
  // A wall-clock start cannot be compared with the steady clock, so its age is carried over: a
  // start 250 ms ago becomes the steady time 250 ms before now. The cast is needed because the two
  // clocks may tick in different units.
  auto elapsed = std::chrono::system_clock::now() - start;
  RecordAMQPMetrics(prefix, address, message_type, label, direction,
                    std::chrono::steady_clock::now() -
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(elapsed));
}

void MetricsState::RecordHTTPMetrics(std::string_view path, std::string_view method,
                                     std::string_view source, std::string_view status_code,
                                     std::chrono::steady_clock::time_point start_time) {
  if (!configured.load(std::memory_order_acquire)) return;
  cm->RecordHTTPRequest(path, method, source, status_code, start_time);
  prom->RecordHTTPRequest(path, method, source, status_code, start_time);
}

void ResetForTesting() {
  MetricsState& m = MetricsInstance();
  // The flag is cleared first so that later calls return early. No other thread may be recording
  // meanwhile: a call already past its check would go on to use the recorders freed below.
  m.configured.store(false, std::memory_order_release);
  m.config = Config{};
  m.build_info.reset();
  m.cm.reset();
  m.prom.reset();
  ResetDefaultRegistry();
}

}  // namespace metrics

namespace metrics {

namespace {

class GlobalRecorder : public AMQPRecorder {
 public:
  void RecordAMQPSend(Prefix prefix, std::string_view address, std::string_view message_type,
                      std::string_view label, std::string_view direction,
                      std::chrono::steady_clock::time_point start) override {
    // The steady-clock start selects the overload that records directly, without converting the
    // time.
    RecordAMQPMetrics(prefix, address, message_type, label, direction, start);
  }
};

}  // namespace

AMQPRecorder& GlobalAMQPRecorder() {
  static auto* recorder = new GlobalRecorder();  // lives as long as the process
  return *recorder;
}

}  // namespace metrics
