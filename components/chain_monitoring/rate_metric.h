// RateMetric: a chain-monitoring counter of events since the process started.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/base/error.h"
#include "components/chain_monitoring/generic_metric.h"
#include "components/chain_monitoring/metric.h"

namespace chain_monitoring {

// RateMetric counts events in an unsigned 64-bit value; it has no unit, no rate unit, no
// threshold and no formatter. Thread-safe: the value is guarded by the metric's own lock.
class RateMetric final : public Metric<uint64_t>, public Counter {
 public:
  RateMetric(std::string title, std::string subtitle);
  RateMetric(const RateMetric&) = delete;
  RateMetric& operator=(const RateMetric&) = delete;

  std::vector<std::string> GetIdentifier() const override;
  bool HasIdentifier(std::string_view title, std::string_view subtitle) const override {
    return record_.HasIdentifier(title, subtitle);
  }
  MetricType GetMetricType() const override;
  std::string GetTitle() const override;
  uint64_t GetValue() const override;
  std::vector<std::string> MarshalLines() const override;
  void SetValue(uint64_t value) override;

  // Increment is IncrementBy(1).
  void Increment() override;
  // IncrementBy adds n; a negative n changes nothing, and a sum beyond the largest unsigned
  // 64-bit value starts over at 0.
  void IncrementBy(int64_t n) override;

 private:
  GenericMetric<uint64_t> record_;
};

// NewRate makes a rate metric, or fails when the title, or a non-empty subtitle, holds a
// forbidden character.
base::Result<std::shared_ptr<RateMetric>> NewRate(const std::string& title,
                                                  const std::string& subtitle);

}  // namespace chain_monitoring
