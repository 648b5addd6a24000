// PrometheusMetrics: the recorder that feeds a Prometheus registry.
#pragma once

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "components/base/context.h"
#include "components/base/duration.h"
#include "components/base/wait_group.h"
#include "components/metrics/build_info.h"
#include "components/metrics/config.h"
#include "components/metrics/prefix.h"

namespace metrics {

// MetricVector is one registered family with its label names in order.
template <typename T, size_t N>
struct MetricVector {
  prometheus::Family<T>* family = nullptr;
  std::array<std::string_view, N> label_names{};

  prometheus::Labels Labels(const std::array<std::string_view, N>& values) const {
    prometheus::Labels out;
    for (size_t i = 0; i < N; ++i) out.emplace(label_names[i], values[i]);
    return out;
  }

  // Series gives the series of the label values, adding it (with the further arguments of the
  // family's Add) on first use. A series once added stays: the family never removes one, so
  // the values seen before are found again without building their labels.
  template <typename... Args>
  T& Series(const std::array<std::string_view, N>& values, const Args&... args) {
    {
      std::shared_lock lock(seen_->lock);
      if (auto it = seen_->series.find(values); it != seen_->series.end()) return *it->second;
    }
    T& series = family->Add(Labels(values), args...);
    std::array<std::string, N> key;
    for (size_t i = 0; i < N; ++i) key[i] = values[i];
    std::unique_lock lock(seen_->lock);
    seen_->series.emplace(std::move(key), &series);
    return series;
  }

 private:
  // ValuesLess orders label values, held or looked up, element by element.
  struct ValuesLess {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return std::lexicographical_compare(
          a.begin(), a.end(), b.begin(), b.end(),
          [](std::string_view x, std::string_view y) { return x < y; });
    }
  };
  struct Seen {
    std::shared_mutex lock;
    std::map<std::array<std::string, N>, T*, ValuesLess> series;  // guarded by lock
  };
  // Shared by the copies of the vector, which all name the same family.
  std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
};

// PrometheusMetrics registers the metric catalogue and records AMQP sends, HTTP requests and
// the quarantine's entries; it ignores everything when not enabled. Thread-safe after
// registration: the families and their series are safe for concurrent use.
class PrometheusMetrics {
 public:
  // period is the wait before "build_info" is set.
  PrometheusMetrics(const std::optional<PrometheusConfig>& config,
                    std::optional<BuildInfoConfig> build, base::Duration period);

  // RegisterMetrics registers the catalogue in the registry, in order.
  void RegisterMetrics(prometheus::Registry& registry);
  // SetupBuildInfo registers "build_info" and starts, counted in wg, the task that sets it
  // once after build_info_period unless ctx ends first.
  void SetupBuildInfo(const base::Context& ctx, base::WaitGroup& wg,
                      const std::shared_ptr<prometheus::Registry>& registry);

  void RecordAMQPMetrics(Prefix prefix, std::string_view address, std::string_view message_type,
                         std::string_view label, std::string_view direction,
                         std::chrono::steady_clock::time_point start);
  void RecordHTTPRequest(std::string_view path, std::string_view method, std::string_view source,
                         std::string_view status, std::chrono::steady_clock::time_point start);
  // InitQuarantineSeries adds the quarantine's series at zero: entries kept, entries dropped for
  // each of the causes and the directory's bytes.
  void InitQuarantineSeries(std::initializer_list<std::string_view> causes);
  void RecordQuarantineKept();
  void RecordQuarantineDropped(std::string_view cause);
  void RecordQuarantineDirectoryBytes(uint64_t bytes);

  const bool enabled;
  const int64_t port;
  const std::optional<BuildInfoConfig> build;
  MetricVector<prometheus::Counter, 4> amqp_message_count;
  MetricVector<prometheus::Histogram, 4> amqp_message_duration;
  MetricVector<prometheus::Counter, 4> http_request_count;
  MetricVector<prometheus::Histogram, 4> http_request_duration;
  MetricVector<prometheus::Counter, 4> http_send_count;
  MetricVector<prometheus::Histogram, 4> http_send_duration;
  MetricVector<prometheus::Counter, 4> udp_send_count;
  MetricVector<prometheus::Counter, 4> udp_receive_count;
  MetricVector<prometheus::Gauge, 2> train_mode;
  MetricVector<prometheus::Counter, 0> quarantine_kept_count;
  MetricVector<prometheus::Counter, 1> quarantine_dropped_count;
  MetricVector<prometheus::Gauge, 0> quarantine_directory_bytes;
  MetricVector<prometheus::Gauge, 5> build_info;
  const base::Duration build_info_period;
};

}  // namespace metrics
