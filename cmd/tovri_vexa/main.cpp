// The program's entry: identity, the train-type gate, configuration, logging, the CC-Ethernet
// gate and validation, then the service assembly, or with -check-config the check of the
// configuration's files.
#include <fmt/format.h>
#include <malloc.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cmd/tovri_vexa/command_line.h"
#include "cmd/tovri_vexa/config_check.h"
#include "cmd/tovri_vexa/service.h"
#include "cmd/tovri_vexa/standard_descriptors.h"
#include "cmd/tovri_vexa/startup_state.h"
#include "cmd/tovri_vexa/version.h"
#include "components/config_loader/loader.h"
#include "components/logger/logger.h"
#include "components/logging_setup/init_logger.h"
#include "components/train_identity/identity.h"
#include "internal/config/config.h"
#include "internal/config/env_mapping.h"

namespace {

int WriteUsage(const config_loader::Usage& usage) {
  std::fwrite(usage.text.data(), 1, usage.text.size(), stderr);
  std::fflush(stderr);
  return usage.exit_status;
}

// ReadIdentity reads the train type and the rolling-stock number into the state; a failure ends
// the process.
void ReadIdentity(tovri_vexa::StartupState& state) {
  auto train_type = train_identity::GetRollingStockRSUType();
  if (!train_type) logger::Fatal("rsu type fetch error", {{"error", train_type.error()}});
  auto rolling_stock_number = train_identity::GetRollingStockNumber();
  if (!rolling_stock_number) {
    logger::Fatal("rollingstock number fetch error", {{"error", rolling_stock_number.error()}});
  }
  state.train_type = std::move(*train_type);
  state.rolling_stock_number = std::move(*rolling_stock_number);
}

// LoadConfiguration loads the configuration into the state, or gives the usage to write when
// the command line asks for it or is malformed; a failure to load ends the process.
std::optional<config_loader::Usage> LoadConfiguration(tovri_vexa::StartupState& state) {
  state.config = config::NewConfig();
  auto custom_env_to_config_mapping = config::NewCustomEnvToConfigMapping();
  auto loaded = config_loader::LoadIntoForService(state.config, tovri_vexa::kServiceName,
                                                  custom_env_to_config_mapping);
  if (!loaded) logger::Fatal("Cannot load configuration", {{"error", loaded.error()}});
  if (*loaded) return tovri_vexa::WithOwnOptions(**loaded);
  return std::nullopt;
}

int Run(int argc, char** argv) {
  using namespace tovri_vexa;
  // Only taken apart here; a malformed command line is reported when the configuration is
  // loaded, so that it does not matter on a train where the service does not run.
  const CommandLine command_line = ParseCommandLine(std::vector<std::string>(argv, argv + argc));
  config_loader::SetCommandLine(command_line.config_args);

  logger::SetReportCaller(true);

  StartupState state;
  ReadIdentity(state);
  if (!config::kSupportedTrainTypes.contains(state.train_type)) {
    logger::Info(fmt::format("this service is not available for traintype {}", state.train_type));
    return 0;
  }

  std::tie(state.ctx, state.cancel) = base::Context::WithCancel(base::Context::Background());
  if (command_line.usage) return WriteUsage(*command_line.usage);
  if (auto usage = LoadConfiguration(state)) return WriteUsage(*usage);

  // The check keeps the logger's built-in output, standard error: it writes no log file, and
  // its outcome shows whatever levels and outputs the configuration chooses.
  if (!command_line.check_config) logging_setup::InitLogger(state.config.logging_config);

  if (state.config.features.cc_ethernet.IsTrue()) {
    logger::Info("ccethernet value true - disabling tovri drax vexa service");
    return 0;
  }

  state.start_time = std::chrono::system_clock::now();

  if (base::Error err = state.config.Validate()) {
    logger::Fatal("failed to validate service config", {{"error", err}});
  }

  if (command_line.check_config) return CheckConfiguration(state);
  return RunService(state);
}

}  // namespace

int main(int argc, char** argv) {
  // A reader of standard output or of a socket that goes away must give a write error, not end
  // the process, from the very start.
  std::signal(SIGPIPE, SIG_IGN);
  // A few threads do nearly all the allocating (network, AMQP client); two heaps serve them
  // without the resident memory of one heap per thread that has ever allocated.
  mallopt(M_ARENA_MAX, 2);
  if (!tovri_vexa::OpenClosedStandardDescriptors()) return 1;
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    logger::Fatal("unexpected failure", {{"error", base::Error::New(e.what())}});
  } catch (...) {
    logger::Fatal("unexpected failure", {{"error", base::Error::New("unknown exception")}});
  }
  return 1;
}
