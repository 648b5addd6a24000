/*
 * Counts events in a GenericMetric record, which also builds the identifiers and the line. Writers
 * change value and value_set together under the record's lock. MarshalLines takes that lock,
 * releases it and then calls back into GetValue, which takes it again, so it must not be called
 * with the lock held.
 */
#include "components/chain_monitoring/rate_metric.h"

#include <limits>
#include <utility>

#include "components/chain_monitoring/names.h"

namespace chain_monitoring {

RateMetric::RateMetric(std::string title, std::string subtitle) {
  // The record calls back through this address, which stays right because the metric can be
  // neither copied nor moved.
  record_.metric = this;
  record_.title = std::move(title);
  record_.subtitle = std::move(subtitle);
  record_.metric_type = MetricType::kRate;
}

std::vector<std::string> RateMetric::GetIdentifier() const { return record_.GetIdentifier(); }

MetricType RateMetric::GetMetricType() const { return record_.metric_type; }

std::string RateMetric::GetTitle() const { return record_.GetTitle(); }

uint64_t RateMetric::GetValue() const {
  std::lock_guard guard(record_.lock);
  return record_.value;
}

std::vector<std::string> RateMetric::MarshalLines() const { return record_.MarshalLines(); }

void RateMetric::SetValue(uint64_t value) {
  std::lock_guard guard(record_.lock);
  record_.value = value;
  record_.value_set = true;
}

void RateMetric::Increment() { IncrementBy(1); }

void RateMetric::IncrementBy(int64_t n) {
  if (n < 0) return;
  std::lock_guard guard(record_.lock);
  auto add = static_cast<uint64_t>(n);
  // Subtracting keeps the test itself from wrapping. With the value one below the maximum, adding
  // 5 gives 0, not the 3 of plain unsigned arithmetic.
  if (record_.value > std::numeric_limits<uint64_t>::max() - add) {
    record_.value = 0;
  } else {
    record_.value += add;
  }
  record_.value_set = true;
}

base::Result<std::shared_ptr<RateMetric>> NewRate(const std::string& title,
                                                  const std::string& subtitle) {
  if (ContainsInvalidCharacters(title) ||
      (!subtitle.empty() && ContainsInvalidCharacters(subtitle))) {
    return base::Fail(base::Errorf(
        "invalid title, contains spaces or special characters: title '{}', subtitle '{}'", title,
        subtitle));
  }
  return std::make_shared<RateMetric>(title, subtitle);
}

}  // namespace chain_monitoring
