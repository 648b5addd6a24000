#include "components/metrics/prometheus_metrics.h"

#include <utility>

#include "components/logger/logger.h"

namespace metrics {

namespace {

using Seconds = std::chrono::duration<double>;

// The client's default buckets, in seconds.
const prometheus::Histogram::BucketBoundaries kDefaultBuckets = {
    0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};

template <typename T, size_t N>
MetricVector<T, N> Add(prometheus::detail::Builder<T> builder, prometheus::Registry& registry,
                       const std::string& name, const std::string& help,
                       std::array<std::string_view, N> label_names) {
  return {&builder.Name(name).Help(help).Register(registry), label_names};
}

}  // namespace

prometheusMetrics::prometheusMetrics(const std::optional<PrometheusConfig>& config,
                                     std::optional<BuildInfoConfig> build_config,
                                     base::Duration build_info_period)
    : enabled(config && config->Enabled),
      port(config ? config->Port : 0),
      build(std::move(build_config)),
      buildInfoPeriod(build_info_period) {}

void prometheusMetrics::RegisterMetrics(prometheus::Registry& registry) {
  using prometheus::BuildCounter;
  using prometheus::BuildGauge;
  using prometheus::BuildHistogram;
  amqpMessageCount = Add<prometheus::Counter, 4>(BuildCounter(), registry, "amqp_messages_total",
                                                 "The total number of AMQP messages.",
                                                 {"topic", "message_type", "result", "direction"});
  amqpMessageDuration =
      Add<prometheus::Histogram, 4>(BuildHistogram(), registry, "amqp_duration_time_seconds",
                                    "Duration of AMQP message processing and sending.",
                                    {"topic", "message_type", "result", "direction"});
  httpRequestCount = Add<prometheus::Counter, 4>(BuildCounter(), registry, "http_requests_total",
                                                 "The total number of HTTP requests.",
                                                 {"path", "method", "request_source", "status"});
  httpRequestDuration = Add<prometheus::Histogram, 4>(
      BuildHistogram(), registry, "http_response_time_seconds", "Duration of HTTP requests.",
      {"path", "method", "request_source", "status"});
  httpSendCount = Add<prometheus::Counter, 4>(BuildCounter(), registry, "http_send_count",
                                              "The total number of HTTP request sends.",
                                              {"path", "host", "method", "status"});
  httpSendDuration = Add<prometheus::Histogram, 4>(
      BuildHistogram(), registry, "http_send_time_seconds", "Duration of HTTP request sends.",
      {"path", "host", "method", "status"});
  udpSendCount =
      Add<prometheus::Counter, 4>(BuildCounter(), registry, "udp_send_count",
                                  "The total number of udp frames sent from a specific source.",
                                  {"device", "address", "frame_name", "result"});
  udpReceiveCount =
      Add<prometheus::Counter, 4>(BuildCounter(), registry, "udp_receive_count",
                                  "The total number of udp frames received from a specific source.",
                                  {"device", "address", "frame_name", "result"});
  trainMode = Add<prometheus::Gauge, 2>(BuildGauge(), registry, "trainmode",
                                        "Operational mode of the train.", {"source", "trainmode"});
}

void prometheusMetrics::SetupBuildInfo(const base::Context& ctx, base::WaitGroup& wg,
                                       const std::shared_ptr<prometheus::Registry>& registry) {
  if (!enabled || !build || !build->Enabled) return;
  buildInfo = Add<prometheus::Gauge, 5>(
      prometheus::BuildGauge(), *registry, "build_info",
      "A metric with a constant '1' value labeled by application name, version, compiler "
      "version, build date and start time of the running build.",
      {"application_name", "version", "compiler_version", "build_date", "start_time"});
  // The task copies what it needs, so it never touches the recorder after start-up.
  auto gauge = buildInfo;
  std::array<std::string, 5> values = {build->AppName, build->Version, CompilerVersion(),
                                       build->BuildDate, FormatStartTime(build->StartTime)};
  base::Duration period = buildInfoPeriod;
  wg.Go([ctx, registry, gauge, values = std::move(values), period] {
    if (!ctx.SleepFor(period)) return;
    gauge.family->Add(gauge.Labels({values[0], values[1], values[2], values[3], values[4]})).Set(1);
  });
}

void prometheusMetrics::recordAMQPMetrics(Prefix /*prefix*/, std::string_view address,
                                          std::string_view messageType, std::string_view label,
                                          std::string_view direction,
                                          std::chrono::steady_clock::time_point start) {
  if (!enabled) return;
  auto labels = amqpMessageCount.Labels({address, messageType, label, direction});
  amqpMessageCount.family->Add(labels).Increment();
  double seconds = Seconds(std::chrono::steady_clock::now() - start).count();
  amqpMessageDuration.family->Add(labels, kDefaultBuckets).Observe(seconds);
}

void prometheusMetrics::recordHTTPRequest(std::string_view path, std::string_view method,
                                          std::string_view source, std::string_view status,
                                          std::chrono::steady_clock::time_point start) {
  if (!enabled) return;
  auto labels = httpRequestCount.Labels({path, method, source, status});
  httpRequestCount.family->Add(labels).Increment();
  double seconds = Seconds(std::chrono::steady_clock::now() - start).count();
  httpRequestDuration.family->Add(labels, kDefaultBuckets).Observe(seconds);
}

}  // namespace metrics
