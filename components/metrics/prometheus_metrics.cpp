/*
 * Registers the metric families in a Prometheus registry and turns each recorded event into
 * counter increments, duration observations or gauge values. RegisterMetrics must run before
 * anything is recorded by an enabled object, because the family pointers are null until then and
 * the first use of a series goes through them. Whether the object is enabled is fixed at
 * construction, and the recording methods return at once when it is not. The build information
 * takes its own path: SetupBuildInfo registers the family, and a background task sets its value
 * later.
 */
#include "components/metrics/prometheus_metrics.h"

#include <utility>

#include "components/logger/logger.h"

namespace metrics {

namespace {

using Seconds = std::chrono::duration<double>;

// The client's default buckets, in seconds.
const prometheus::Histogram::BucketBoundaries kDefaultBuckets = {
    0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};

// The registry owns the family that Register returns, so the vector's plain pointer is valid only
// while the registry lives. The label names are kept as views, so they must refer to text that
// outlives the vector, as the literals passed below do.
template <typename T, size_t N>
MetricVector<T, N> Add(prometheus::detail::Builder<T> builder, prometheus::Registry& registry,
                       const std::string& name, const std::string& help,
                       std::array<std::string_view, N> label_names) {
  MetricVector<T, N> vector;
  vector.family = &builder.Name(name).Help(help).Register(registry);
  vector.label_names = label_names;
  return vector;
}

}  // namespace

// Without a config the object is disabled and its port is 0.
PrometheusMetrics::PrometheusMetrics(const std::optional<PrometheusConfig>& config,
                                     std::optional<BuildInfoConfig> build_config,
                                     base::Duration period)
    : enabled(config && config->enabled),
      port(config ? config->port : 0),
      build(std::move(build_config)),
      build_info_period(period) {}

// This does not look at enabled, so the families are registered even when nothing will be
// recorded. Each assignment replaces the whole vector, including its map of series already seen
// and the lock that guards it, so no other thread may be recording while this runs.
void PrometheusMetrics::RegisterMetrics(prometheus::Registry& registry) {
  using prometheus::BuildCounter;
  using prometheus::BuildGauge;
  using prometheus::BuildHistogram;
  // Values are matched to label names by position alone, so this order must agree with the array
  // in RecordAMQPMetrics: there the address lands in "topic" and the label in "result". Swapping
  // two names would still compile and would mislabel the series.
  amqp_message_count = Add<prometheus::Counter, 4>(
      BuildCounter(), registry, "amqp_messages_total", "The total number of AMQP messages.",
      {"topic", "message_type", "result", "direction"});
  // The label order is the same as the counter's, so that one array of values serves both
  // families.
  amqp_message_duration =
      Add<prometheus::Histogram, 4>(BuildHistogram(), registry, "amqp_duration_time_seconds",
                                    "Duration of AMQP message processing and sending.",
                                    {"topic", "message_type", "result", "direction"});
  // RecordHTTPRequest fills these by position; its source becomes "request_source".
  http_request_count = Add<prometheus::Counter, 4>(BuildCounter(), registry, "http_requests_total",
                                                   "The total number of HTTP requests.",
                                                   {"path", "method", "request_source", "status"});
  http_request_duration = Add<prometheus::Histogram, 4>(
      BuildHistogram(), registry, "http_response_time_seconds", "Duration of HTTP requests.",
      {"path", "method", "request_source", "status"});
  // The order differs from http_requests_total: the host comes second and the method third.
  http_send_count = Add<prometheus::Counter, 4>(BuildCounter(), registry, "http_send_count",
                                                "The total number of HTTP request sends.",
                                                {"path", "host", "method", "status"});
  http_send_duration = Add<prometheus::Histogram, 4>(
      BuildHistogram(), registry, "http_send_time_seconds", "Duration of HTTP request sends.",
      {"path", "host", "method", "status"});
  udp_send_count =
      Add<prometheus::Counter, 4>(BuildCounter(), registry, "udp_send_count",
                                  "The total number of udp frames sent from a specific source.",
                                  {"device", "address", "frame_name", "result"});
  udp_receive_count =
      Add<prometheus::Counter, 4>(BuildCounter(), registry, "udp_receive_count",
                                  "The total number of udp frames received from a specific source.",
                                  {"device", "address", "frame_name", "result"});
  train_mode = Add<prometheus::Gauge, 2>(BuildGauge(), registry, "trainmode",
                                         "Operational mode of the train.", {"source", "trainmode"});
  // With no labels the family has a single series, whose key is the empty array.
  quarantine_kept_count = Add<prometheus::Counter, 0>(
      BuildCounter(), registry, "quarantine_entries_kept_total",
      "The total number of refused documents kept in the quarantine.", {});
  quarantine_dropped_count = Add<prometheus::Counter, 1>(
      BuildCounter(), registry, "quarantine_entries_dropped_total",
      "The total number of refused documents that the quarantine could not keep.", {"cause"});
  quarantine_directory_bytes =
      Add<prometheus::Gauge, 0>(BuildGauge(), registry, "quarantine_directory_bytes",
                                "The bytes of the entries in the quarantine directory.", {});
}

void PrometheusMetrics::SetupBuildInfo(const base::Context& ctx, base::WaitGroup& wg,
                                       const std::shared_ptr<prometheus::Registry>& registry) {
  // A missing build configuration counts as disabled, and then the family is not registered at
  // all.
  if (!enabled || !build || !build->enabled) return;
  build_info = Add<prometheus::Gauge, 5>(
      prometheus::BuildGauge(), *registry, "build_info",
      "A metric with a constant '1' value labeled by application name, version, compiler "
      "version, build date and start time of the running build.",
      {"application_name", "version", "compiler_version", "build_date", "start_time"});
  // The task copies what it needs, so it never touches the recorder after start-up.
  auto gauge = build_info;
  // The strings are owned copies because the task runs on after this call returns. Their order
  // must follow the five label names above.
  std::array<std::string, 5> values = {build->app_name, build->version, CompilerVersion(),
                                       build->build_date, FormatStartTime(build->start_time)};
  // A local copy lets the lambda capture the period without capturing this.
  base::Duration period = build_info_period;
  // Capturing the shared registry keeps the family alive for the task, since gauge holds only a
  // plain pointer to it.
  wg.Go([ctx, registry, gauge, values = std::move(values), period] {
    // If the wait is cut short the task ends without adding a series, so "build_info" shows no
    // sample.
    if (!ctx.SleepFor(period)) return;
    // The series is added through the family directly: Series is not const, while a captured copy
    // is const in this lambda. Nothing is lost, as the value is set only once.
    gauge.family->Add(gauge.Labels({values[0], values[1], values[2], values[3], values[4]})).Set(1);
  });
}

// The prefix does not become a label, so sends that differ only in it are counted in the same
// series.
void PrometheusMetrics::RecordAMQPMetrics(Prefix /*prefix*/, std::string_view address,
                                          std::string_view message_type, std::string_view label,
                                          std::string_view direction,
                                          std::chrono::steady_clock::time_point start) {
  if (!enabled) return;
  const std::array<std::string_view, 4> values = {address, message_type, label, direction};
  amqp_message_count.Series(values).Increment();
  // The steady clock keeps the duration free of wall-clock changes. A start 30 ms ago gives 0.03,
  // which falls in the bucket with the upper bound 0.05.
  double seconds = Seconds(std::chrono::steady_clock::now() - start).count();
  // The buckets take effect only when the series is added; for label values seen before, Series
  // returns the existing histogram and ignores them.
  amqp_message_duration.Series(values, kDefaultBuckets).Observe(seconds);
}

// Each new combination of the four texts adds a lasting counter and histogram, so memory grows
// with the variety of paths passed in.
void PrometheusMetrics::RecordHTTPRequest(std::string_view path, std::string_view method,
                                          std::string_view source, std::string_view status,
                                          std::chrono::steady_clock::time_point start) {
  if (!enabled) return;
  const std::array<std::string_view, 4> values = {path, method, source, status};
  http_request_count.Series(values).Increment();
  double seconds = Seconds(std::chrono::steady_clock::now() - start).count();
  http_request_duration.Series(values, kDefaultBuckets).Observe(seconds);
}

// Asking for a series without incrementing it is enough to export it at 0, so a reader can tell
// "none yet" from "not measured". Repeating the call changes no value, because existing series are
// found again.
void PrometheusMetrics::InitQuarantineSeries(std::initializer_list<std::string_view> causes) {
  if (!enabled) return;
  quarantine_kept_count.Series({});
  for (std::string_view cause : causes) quarantine_dropped_count.Series({cause});
  quarantine_directory_bytes.Series({});
}

void PrometheusMetrics::RecordQuarantineKept() {
  if (!enabled) return;
  quarantine_kept_count.Series({}).Increment();
}

// A cause that was not given to InitQuarantineSeries still works; its series first appears with
// the value 1.
void PrometheusMetrics::RecordQuarantineDropped(std::string_view cause) {
  if (!enabled) return;
  quarantine_dropped_count.Series({cause}).Increment();
}

// Set replaces the previous value, so bytes is the current total and not a change. The conversion
// to double is exact up to 2^53 bytes.
void PrometheusMetrics::RecordQuarantineDirectoryBytes(uint64_t bytes) {
  if (!enabled) return;
  quarantine_directory_bytes.Series({}).Set(static_cast<double>(bytes));
}

}  // namespace metrics
