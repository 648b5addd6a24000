// Telemetry: the service's chain monitoring and metrics, owned together.
#pragma once

#include "cmd/tovri_vexa/startup_state.h"
#include "components/base/error.h"
#include "components/chain_monitoring/spooler.h"
#include "components/metrics/metrics.h"

namespace tovri_vexa {

// Telemetry is built with nothing configured or started. Start configures metrics (a failure is
// logged and the service runs on without metrics), then configures chain monitoring (a failure
// is returned, as ConfigureChainMonitoring gives it) and starts its spooler in the state's wait
// group (a failure is logged and the service runs on without spool files). Started on the
// start-up thread; recording through metrics is thread-safe. The spooler's task and the
// build-information task must have ended (the state's context cancelled and its wait group
// waited for) before it ends.
struct Telemetry {
  Telemetry() = default;
  Telemetry(const Telemetry&) = delete;
  Telemetry& operator=(const Telemetry&) = delete;

  base::Error Start(StartupState& state);

  chain_monitoring::Spooler chain_monitoring;
  metrics::Metrics metrics{chain_monitoring};
};

}  // namespace tovri_vexa
