/*
 * Turns an AMQP send or an HTTP request into a title and a subtitle and adds 1 to the spooler's
 * rate metric of that pair. Both record methods build the names and hand them to Count, which asks
 * the spooler for the metric. Address, direction and start time play no part in the names.
 */
#include "components/metrics/chainmonitoring_metrics.h"

#include <fmt/format.h>

#include <iterator>
#include <string>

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
  // The names are written into the thread's own room, which stays for its next call.
  thread_local std::string title, subtitle;
  // The strings still hold the thread's previous names, and the calls below append, so both must
  // be emptied first.
  title.clear();
  subtitle.clear();
  AppendName(title, prefix, {"AMQP"});
  fmt::format_to(std::back_inserter(subtitle), "{}_{}", message_type, label);
  Count(title, subtitle);
}

void ChainmonitoringMetrics::RecordHTTPRequest(std::string_view path, std::string_view method,
                                               std::string_view source, std::string_view status,
                                               std::chrono::steady_clock::time_point) const {
  if (!enabled || path.empty()) return;
  thread_local std::string title, subtitle;
  title.clear();
  subtitle.clear();
  AppendName(title, Prefix::kFromRS, {source});
  // Path "measurements_v1", method "POST" and status "200" give "measurements_v1_POST_200".
  fmt::format_to(std::back_inserter(subtitle), "{}_{}_{}", path, method, status);
  Count(title, subtitle);
}

}  // namespace metrics
