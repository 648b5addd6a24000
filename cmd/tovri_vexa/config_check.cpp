#include "cmd/tovri_vexa/config_check.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cmd/tovri_vexa/amqp_client.h"
#include "cmd/tovri_vexa/startup_steps.h"
#include "cmd/tovri_vexa/version.h"
#include "components/chain_monitoring/spooler.h"
#include "components/config_loader/flag.h"
#include "components/metrics/metrics.h"
#include "internal/dataset/service.h"

namespace tovri_vexa {

int CheckConfiguration(StartupState& state) {
  const config::Config& cfg = state.config;
  // In start-up order, leaving out what starts, listens, connects or writes: the chain-monitoring
  // spooler, the AMQP connection, the servers.
  chain_monitoring::Spooler spooler;
  metrics::Metrics metrics(spooler);
  ConfigureMetrics(state, metrics);
  ConfigureChainMonitoring(cfg, spooler);
  const datasets::DatasetFiles files = LoadDatasets(cfg);
  // Building the conversion data logs the conversion expressions that cannot be used.
  (void)dataset::NewService(files);
  auto enumerations = LoadEnumerations(cfg);
  if (!enumerations) SetupAMQPClientFailed(enumerations.error());

  std::vector<std::string> models;
  for (const auto& entry : files) models.push_back(fmt::format("'{}'", entry.first));
  const std::string line = fmt::format(
      "configuration {} is valid: datasets files of {} pelkan model(s) [{}], enumeration files: "
      "{} measurements, {} counters\n",
      config_loader::GetConfigFilePathFromFlag(kServiceName).path, models.size(),
      fmt::join(models, " "), enumerations->measurement_enumerations.size(),
      enumerations->counter_enumerations.size());
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);

  // The metrics' build-information task ends with the context.
  state.cancel();
  state.wg.Wait();
  return 0;
}

}  // namespace tovri_vexa
