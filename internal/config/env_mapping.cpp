#include "internal/config/env_mapping.h"

namespace config {

// PROMETHEUS_METRICS_PORT and PROMETHEUS_METRICS_ENABLED are deliberately absent: the record has
// no members at metrics.port and metrics.enabled, and mapping them would only make an empty
// "metrics" section appear. The Prometheus settings are reached through
// TOVRI_VEXA__METRICS__PROMETHEUS__PORT and TOVRI_VEXA__METRICS__PROMETHEUS__ENABLED.
std::map<std::string, std::string> NewCustomEnvToConfigMapping() {
  return {
      {"AMQP_URL", "amqp.url"},
      {"AMQP_CREDENTIAL", "amqp.credential"},
      {"AMQP_SECRET", "amqp.secret"},
      {"DATASETS_FILEPATH", "datasets.filepath"},
      {"ENUMERATIONS_BASE_DIR", "enumerations.base_directory"},
      {"ZELK_FEATURE_CCETHERNET", "features.cc_ethernet"},
  };
}

}  // namespace config
