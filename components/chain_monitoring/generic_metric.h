// GenericMetric: the record shared by the concrete chain-monitoring metrics.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "components/chain_monitoring/metric.h"
#include "components/chain_monitoring/metric_type.h"
#include "components/chain_monitoring/value_string.h"

namespace chain_monitoring {

// GenericMetric holds what every metric has. Values are read through Metric, the concrete
// metric that wraps the record, so that its locking applies. The fields other than value and
// value_set are set once, when the metric is made; value and value_set are guarded by lock.
template <typename T>
struct GenericMetric {
  const chain_monitoring::Metric<T>* metric = nullptr;
  std::string title;
  std::string subtitle;
  MetricType metric_type = MetricType::kUnknown;
  T threshold{};  // 0: no threshold
  Unit unit = Unit::kNone;
  UnitRate rate = UnitRate::kNone;
  T value{};                             // guarded by lock
  std::shared_ptr<Formatter> formatter;  // may be empty
  bool value_set = false;                // guarded by lock
  mutable std::mutex lock;

  std::string GetTitle() const { return subtitle.empty() ? title : title + "," + subtitle; }

  std::vector<std::string> GetIdentifier() const {
    if (subtitle.empty()) return {title};
    return {title, subtitle};
  }
  // HasIdentifier tells, without building it, whether GetIdentifier is the title followed by
  // the subtitle when it is not empty.
  bool HasIdentifier(std::string_view want_title, std::string_view want_subtitle) const {
    return title == want_title && subtitle == want_subtitle;
  }

  // MarshalLines gives no line until a value was recorded, then exactly one line: the type
  // token, the title, the value and, when there is one, the threshold.
  std::vector<std::string> MarshalLines() const {
    {
      std::lock_guard guard(lock);
      if (!value_set) return {};
    }
    std::string line = TypeToken();
    line += ' ';
    line += GetTitle();
    line += ' ';
    line += GetValueString(metric->GetValue(), formatter.get());
    if (threshold != T{}) {
      line += ' ';
      line += GetValueString(threshold);
    }
    return {line};
  }

 private:
  std::string TypeToken() const {
    std::string token = subtitle.empty() ? "" : "multi,";
    token += Text(metric_type);
    if (metric_type != MetricType::kGauge && metric_type != MetricType::kRate) return token;
    bool with_rate = metric_type == MetricType::kRate && rate != UnitRate::kNone;
    if (unit != Unit::kNone || with_rate) {
      token += ':';
      token += Text(unit);
    }
    if (with_rate) token += Text(rate);
    return token;
  }
};

}  // namespace chain_monitoring
