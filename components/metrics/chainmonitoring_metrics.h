// ChainmonitoringMetrics: the recorder that counts events as chain-monitoring rate metrics.
#pragma once

#include <chrono>
#include <string_view>

#include "components/metrics/prefix.h"

namespace metrics {

// ChainmonitoringMetrics counts each AMQP send and each HTTP request in a rate metric of the
// process-wide chain-monitoring store; it ignores everything when not enabled. Thread-safe.
class ChainmonitoringMetrics {
 public:
  explicit ChainmonitoringMetrics(bool is_enabled) : enabled(is_enabled) {}

  // RecordAMQPMetrics counts under the title <prefix>_AMQP and the subtitle
  // <message_type>_<label>.
  void RecordAMQPMetrics(Prefix prefix, std::string_view address, std::string_view message_type,
                         std::string_view label, std::string_view direction,
                         std::chrono::steady_clock::time_point start) const;
  // RecordHTTPRequest counts under the title FromRS_<source> and the subtitle
  // <path>_<method>_<status>; nothing for an empty path.
  void RecordHTTPRequest(std::string_view path, std::string_view method, std::string_view source,
                         std::string_view status,
                         std::chrono::steady_clock::time_point start) const;

  const bool enabled;
};

}  // namespace metrics
