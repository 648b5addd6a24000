// ChainmonitoringMetrics: the recorder that counts events as chain-monitoring rate metrics.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "components/chain_monitoring/spooler.h"
#include "components/metrics/prefix.h"

namespace metrics {

// ChainmonitoringMetrics counts each AMQP send and each HTTP request in a rate metric of the
// spooler's store; it ignores everything when not enabled. Thread-safe.
class ChainmonitoringMetrics {
 public:
  // The spooler must outlive the recorder.
  ChainmonitoringMetrics(bool is_enabled, chain_monitoring::Spooler& spooler)
      : enabled(is_enabled), spooler_(spooler) {}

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

 private:
  // Count increments the rate metric of the title and subtitle by 1; nothing for invalid names.
  void Count(const std::string& title, const std::string& subtitle) const;

  chain_monitoring::Spooler& spooler_;
};

}  // namespace metrics
