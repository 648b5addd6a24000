#include "cmd/tovri_vexa/startup_steps.h"

#include <fmt/format.h>

#include <string>

#include "cmd/tovri_vexa/version.h"
#include "components/logger/logger.h"

namespace tovri_vexa {

bool ConfigureMetrics(StartupState& state, metrics::Metrics& metrics) {
  const config::Config& cfg = state.config;
  auto build_info = metrics::NewBuildInfoConfig(std::string(kServiceName), std::string(kVersion),
                                                std::string(kBuildDate), state.start_time);
  const metrics::Config* metrics_config = cfg.metrics ? &*cfg.metrics : nullptr;
  if (base::Error err = metrics.Configure(state.ctx, state.wg, metrics_config, &build_info)) {
    logger::Error("metrics config invalid", {{"error", err}});
    return false;
  }
  return true;
}

void ConfigureChainMonitoring(const config::Config& cfg, chain_monitoring::Spooler& spooler) {
  const chain_monitoring::Config* cm_config =
      cfg.chain_monitoring_config ? &*cfg.chain_monitoring_config : nullptr;
  if (base::Error err = spooler.Configure(cm_config)) {
    logger::Fatal("failed to configure chain monitoring", {{"error", err}});
  }
}

datasets::DatasetFiles LoadDatasets(const config::Config& cfg) {
  auto files = datasets::LoadDatasetsFiles(cfg.datasets);
  if (!files) logger::Fatal("unable to load datasets configuration", {{"error", files.error()}});
  for (const auto& [model, file] : *files) {
    if (base::Error err = datasets::Validate(file.datasets)) {
      logger::Fatal(fmt::format("invalid datasets configuration for pelkan model '{}'", model),
                    {{"error", err}});
    }
  }
  return std::move(*files);
}

void ListenFailed(std::string_view server, int64_t port, const base::Error& err) {
  logger::Fatal(fmt::format("unable to listen on {} port {}", server, port), {{"error", err}});
}

void SetupAMQPClientFailed(const base::Error& err) {
  logger::Fatal("Failed to setup AMQP connection", {{"error", err}});
}

}  // namespace tovri_vexa
