// Config: the service configuration record, its validation and the train types served.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "components/amqp_connection/config.h"
#include "components/base/error.h"
#include "components/chain_monitoring/config.h"
#include "components/logging_setup/config.h"
#include "components/message_format/enumeration_files/config.h"
#include "components/metrics/config.h"
#include "internal/config/cc_ethernet_value.h"
#include "internal/config/datasets_config.h"
#include "internal/quarantine/config.h"

namespace config {

// ServerConfig is the "server" section: the port of the ingest HTTP server. It has no default.
struct ServerConfig {
  int port = 0;  // "port"

  template <typename V>
  void VisitFields(V&& visit) {
    visit("port", port);
  }
};

// FeaturesConfig is the "features" section.
struct FeaturesConfig {
  CCEthernetValue cc_ethernet;  // "cc_ethernet"

  template <typename V>
  void VisitFields(V&& visit) {
    visit("cc_ethernet", cc_ethernet);
  }
};

// Config is the service configuration record, one section per component. It has no defaults
// of its own: the components apply theirs to zero values. Filled and validated at start-up,
// read-only afterwards.
struct Config {
  ServerConfig server;                                              // "server"
  std::optional<metrics::Config> metrics;                           // "metrics"
  logging_setup::Config logging_config;                             // "logging"
  std::optional<chain_monitoring::Config> chain_monitoring_config;  // "chainmonitoring"
  FeaturesConfig features;                                          // "features"
  amqp_connection::Config amqp;                                     // "amqp"
  enumeration_files::Enumerations enumerations;                     // "enumerations"
  std::vector<DatasetsConfig> datasets;                             // "datasets"
  std::optional<quarantine::Section> quarantine;                    // "quarantine"; absent: off

  template <typename V>
  void VisitFields(V&& visit) {
    visit("server", server);
    visit("metrics", metrics);
    visit("logging", logging_config);
    visit("chainmonitoring", chain_monitoring_config);
    visit("features", features);
    visit("amqp", amqp);
    visit("enumerations", enumerations);
    visit("datasets", datasets);
    visit("quarantine", quarantine);
  }

  // Validate checks the service's own rules and joins every failure, one per line, in rule
  // order: "service server port unspecified", "no enumerations provided".
  base::Error Validate() const;
};

// NewConfig gives an empty record: every member zero, every optional section absent.
Config NewConfig();

// kSupportedTrainTypes holds the train types on which the service runs; membership is tested
// with the exact text.
inline const std::set<std::string, std::less<>> kSupportedTrainTypes{"DRAX", "DRAX23M", "DRAXM23"};

}  // namespace config
