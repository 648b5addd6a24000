#include "cmd/tovri_vexa/telemetry.h"

#include "cmd/tovri_vexa/startup_steps.h"
#include "components/logger/logger.h"

namespace tovri_vexa {

Telemetry::Telemetry(StartupState& state) {
  ConfigureMetrics(state, metrics);
  ConfigureChainMonitoring(state.config, chain_monitoring);
  if (base::Error err = chain_monitoring.Start(state.ctx, &state.wg)) {
    logger::Warning("failed to start chainmonitoring", {{"error", err}});
  }
}

}  // namespace tovri_vexa
