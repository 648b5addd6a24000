/*
 * Brings up metrics first, then configures chain monitoring and starts its spooler under the
 * state's context; only a chain monitoring configuration error stops the start-up.
 */
#include "cmd/tovri_vexa/telemetry.h"

#include "cmd/tovri_vexa/startup_steps.h"
#include "components/logger/logger.h"

namespace tovri_vexa {

base::Error Telemetry::Start(StartupState& state) {
  ConfigureMetrics(state, metrics);
  if (base::Error err = ConfigureChainMonitoring(state.config, chain_monitoring)) return err;
  if (base::Error err = chain_monitoring.Start(state.ctx, &state.wg)) {
    logger::Warning("failed to start chainmonitoring", {{"error", err}});
  }
  return {};
}

}  // namespace tovri_vexa
