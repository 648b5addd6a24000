/*
 * Turns the outcome of the start-up's component calls into errors the entry can log: the
 * component's own error becomes the single cause beneath a message chosen here. The steps keep no
 * state of their own and work on what the caller passes in, so their order is the caller's to set.
 * Configuring metrics departs from the pattern: it logs its failure itself and reports only a
 * bool.
 */
#include "cmd/tovri_vexa/startup_steps.h"

#include <fmt/format.h>

#include <utility>

#include "cmd/tovri_vexa/version.h"
#include "components/amqp_connection/amqp_connection.h"
#include "components/logger/logger.h"

namespace tovri_vexa {

base::Error FatalError(std::string message, base::Error cause) {
  return base::Error::Wrap(std::move(message), {std::move(cause)});
}

base::Error FatalCause(const base::Error& fatal) {
  // An error without causes gives an empty error, since front() on an empty list would be
  // undefined.
  return fatal.Causes().empty() ? base::Error() : fatal.Causes().front();
}

bool ConfigureMetrics(StartupState& state, metrics::Metrics& metrics) {
  const config::Config& cfg = state.config;
  auto build_info = metrics::NewBuildInfoConfig(std::string(kServiceName), std::string(kVersion),
                                                std::string(kBuildDate), state.start_time);
  // An absent section becomes a null pointer; a present one is passed by address inside the state,
  // without a copy here.
  const metrics::Config* metrics_config = cfg.metrics ? &*cfg.metrics : nullptr;
  if (base::Error err = metrics.Configure(state.ctx, state.wg, metrics_config, &build_info)) {
    logger::Error("metrics config invalid", {{"error", err}});
    return false;
  }
  return true;
}

base::Error ConfigureChainMonitoring(const config::Config& cfg,
                                     chain_monitoring::Spooler& spooler) {
  const chain_monitoring::Config* cm_config =
      cfg.chain_monitoring_config ? &*cfg.chain_monitoring_config : nullptr;
  if (base::Error err = spooler.Configure(cm_config)) {
    return FatalError("failed to configure chain monitoring", err);
  }
  return {};
}

base::Result<datasets::DatasetFiles> LoadDatasets(const config::Config& cfg) {
  auto files = datasets::LoadDatasetsFiles(cfg.datasets);
  if (!files) return base::Fail(FatalError("unable to load datasets configuration", files.error()));
  // Stops at the first invalid file, so the error names one model even when several are invalid.
  for (const auto& [model, file] : *files) {
    if (base::Error err = datasets::Validate(file.datasets)) {
      return base::Fail(FatalError(
          fmt::format("invalid datasets configuration for pelkan model '{}'", model), err));
    }
  }
  return files;
}

base::Result<std::optional<quarantine::Config>> ReadQuarantineConfig(const config::Config& cfg) {
  // None is a success here, so a caller has to check for failure first and for a value second.
  if (!cfg.quarantine) return std::nullopt;
  auto quarantine_config = quarantine::NewConfig(*cfg.quarantine);
  if (!quarantine_config) {
    return base::Fail(FatalError("invalid quarantine configuration", quarantine_config.error()));
  }
  return std::move(*quarantine_config);
}

base::Result<std::shared_ptr<amqp_connection::Connection>> ConnectAMQP(
    const base::Context& ctx, base::WaitGroup& wg, const config::Config& cfg,
    amqp_connection::Dialer dial) {
  // An empty dial tests false, which selects the default transport.
  auto connection =
      dial ? amqp_connection::NewAMQPConnectionWithDialer(ctx, wg, cfg.amqp, std::move(dial))
           : amqp_connection::NewAMQPConnection(ctx, wg, cfg.amqp);
  if (!connection) return base::Fail(AMQPSetupError(connection.error()));
  return connection;
}

base::Result<enumeration_files::LoadedEnumerations> LoadEnumerations(const config::Config& cfg) {
  auto loaded = enumeration_files::LoadEnumerationFiles(cfg.enumerations);
  // Shares the connection's message, so only the cause tells the two failures apart.
  if (!loaded) return base::Fail(AMQPSetupError(loaded.error()));
  return loaded;
}

base::Error AMQPSetupError(base::Error cause) {
  return FatalError("Failed to setup AMQP connection", std::move(cause));
}

base::Error ListenError(std::string_view server, int64_t port, base::Error cause) {
  // For example, server "metrics" with port -5 gives "unable to listen on metrics port -5".
  return FatalError(fmt::format("unable to listen on {} port {}", server, port), std::move(cause));
}

}  // namespace tovri_vexa
