#include "components/metrics/chainmonitoring_metrics.h"

#include <fmt/format.h>

namespace metrics {

void ChainmonitoringMetrics::Count(const std::string& title, const std::string& subtitle) const {
  // An invalid name yields no metric; the store has logged why.
  if (auto rate = spooler_.Rate(title, subtitle)) rate->IncrementBy(1);
}

void ChainmonitoringMetrics::RecordAMQPMetrics(Prefix prefix, std::string_view /*address*/,
                                               std::string_view message_type,
                                               std::string_view label,
                                               std::string_view /*direction*/,
                                               std::chrono::steady_clock::time_point) const {
  if (!enabled) return;
  Count(GetName(prefix, {"AMQP"}), fmt::format("{}_{}", message_type, label));
}

void ChainmonitoringMetrics::RecordHTTPRequest(std::string_view path, std::string_view method,
                                               std::string_view source, std::string_view status,
                                               std::chrono::steady_clock::time_point) const {
  if (!enabled || path.empty()) return;
  Count(GetName(Prefix::kFromRS, {source}), fmt::format("{}_{}_{}", path, method, status));
}

}  // namespace metrics
