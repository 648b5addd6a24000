// Config: the "chainmonitoring" section of the service configuration.
#pragma once

#include <string>

#include "components/base/duration.h"

namespace chain_monitoring {

// Config is the spooler's section; defaults are applied where it is used.
struct Config {
  std::string Service;                   // "service"
  std::string SpoolDirectory;            // "spool_directory"
  std::string SpoolFileName;             // "spool_file_name"
  base::Duration FlushInterval{};        // "flush_interval"
  base::Duration AggregationInterval{};  // "aggregation_interval"
  bool IsDisabled = false;               // "is_disabled"

  template <typename V>
  void VisitFields(V&& visit) {
    visit("service", Service);
    visit("spool_directory", SpoolDirectory);
    visit("spool_file_name", SpoolFileName);
    visit("flush_interval", FlushInterval);
    visit("aggregation_interval", AggregationInterval);
    visit("is_disabled", IsDisabled);
  }
};

}  // namespace chain_monitoring
