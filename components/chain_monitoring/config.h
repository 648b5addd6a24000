// Config: the "chainmonitoring" section of the service configuration.
#pragma once

#include <string>

#include "components/base/duration.h"

namespace chain_monitoring {

// Config is the spooler's section; defaults are applied where it is used.
struct Config {
  std::string service;                    // "service"
  std::string spool_directory;            // "spool_directory"
  std::string spool_file_name;            // "spool_file_name"
  base::Duration flush_interval{};        // "flush_interval"
  base::Duration aggregation_interval{};  // "aggregation_interval"
  bool is_disabled = false;               // "is_disabled"

  template <typename V>
  void VisitFields(V&& visit) {
    visit("service", service);
    visit("spool_directory", spool_directory);
    visit("spool_file_name", spool_file_name);
    visit("flush_interval", flush_interval);
    visit("aggregation_interval", aggregation_interval);
    visit("is_disabled", is_disabled);
  }
};

}  // namespace chain_monitoring
