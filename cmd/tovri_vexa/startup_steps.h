// The start-up steps that read and check the configuration and its files, shared by the
// service assembly (RunService) and the configuration check (CheckConfiguration), so that both
// give the same outcome and the same fatal log line.
#pragma once

#include <cstdint>
#include <string_view>

#include "cmd/tovri_vexa/startup_state.h"
#include "components/base/error.h"
#include "components/chain_monitoring/spooler.h"
#include "components/metrics/metrics.h"
#include "internal/config/config.h"
#include "internal/config/datasets/load_datasets_files.h"

namespace tovri_vexa {

// ConfigureMetrics configures metrics with the build information of the start-up state; a
// failure is logged ("metrics config invalid") and the service runs on without metrics. A
// build-information task is counted in the state's wait group. Gives whether metrics are
// configured.
bool ConfigureMetrics(StartupState& state, metrics::Metrics& metrics);

// ConfigureChainMonitoring configures the chain-monitoring spooler (nothing is started or
// written); a failure ends the process.
void ConfigureChainMonitoring(const config::Config& cfg, chain_monitoring::Spooler& spooler);

// LoadDatasets loads and validates the datasets file of every configured pelkan model; any
// failure ends the process.
datasets::DatasetFiles LoadDatasets(const config::Config& cfg);

// ListenFailed ends the process when a server of the service cannot listen on its port:
// server names it ("ingest", "metrics").
[[noreturn]] void ListenFailed(std::string_view server, int64_t port, const base::Error& err);

// SetupAMQPClientFailed ends the process after a failure of SetupAMQPClient: the connection's
// configuration or the enumeration files.
[[noreturn]] void SetupAMQPClientFailed(const base::Error& err);

}  // namespace tovri_vexa
