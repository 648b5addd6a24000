// The program's entry: the command line, identity, the train-type gate, configuration, logging,
// the CC-Ethernet gate and validation, then the service assembly, or with -check-config the
// check of the configuration's files; with -replay, the operator's replay of the quarantine
// instead. A failure of any step is logged here as the fatal entry.
#include <fmt/format.h>
#include <malloc.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "cmd/tovri_vexa/command_line.h"
#include "cmd/tovri_vexa/config_check.h"
#include "cmd/tovri_vexa/replay_command.h"
#include "cmd/tovri_vexa/service.h"
#include "cmd/tovri_vexa/standard_descriptors.h"
#include "cmd/tovri_vexa/startup_state.h"
#include "cmd/tovri_vexa/startup_steps.h"
#include "cmd/tovri_vexa/version.h"
#include "components/base/error.h"
#include "components/config_loader/flag.h"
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

// ReadIdentity reads the train type and the rolling-stock number into the state.
base::Error ReadIdentity(tovri_vexa::StartupState& state) {
  auto train_type = train_identity::GetRollingStockRSUType();
  if (!train_type) return tovri_vexa::FatalError("rsu type fetch error", train_type.error());
  auto rolling_stock_number = train_identity::GetRollingStockNumber();
  if (!rolling_stock_number) {
    return tovri_vexa::FatalError("rollingstock number fetch error", rolling_stock_number.error());
  }
  state.train_type = std::move(*train_type);
  state.rolling_stock_number = std::move(*rolling_stock_number);
  return {};
}

// LoadConfiguration loads the configuration file at path, with the environment, into cfg.
base::Error LoadConfiguration(config::Config& cfg, const std::string& path) {
  cfg = config::NewConfig();
  auto custom_env_to_config_mapping = config::NewCustomEnvToConfigMapping();
  if (base::Error err = config_loader::LoadInto(cfg, tovri_vexa::kServiceName, path,
                                                custom_env_to_config_mapping)) {
    return tovri_vexa::FatalError("Cannot load configuration", err);
  }
  return {};
}

// Replay runs the operator's replay of a quarantine directory beside the running service: the
// identity and the train-type gate do not matter to it, and the configuration (as the service
// loads it) only names the port when -to does not give the URL.
base::Result<int> Replay(const tovri_vexa::CommandLine& command_line, const std::string& path) {
  std::string url;
  if (command_line.replay_to) {
    url = *command_line.replay_to;
  } else {
    config::Config cfg;
    if (base::Error err = LoadConfiguration(cfg, path)) return base::Fail(err);
    auto local = tovri_vexa::LocalServiceURL(cfg);
    if (!local) return base::Fail(local.error());
    url = std::move(*local);
  }
  return tovri_vexa::RunReplay(*command_line.replay, url);
}

// Run gives the exit status, or the failure (a FatalError) that ends the process.
base::Result<int> Run(int argc, char** argv) {
  using namespace tovri_vexa;
  // The command line is answered first, whatever the environment: help and a malformed command
  // line give the usage before the identity is read.
  const CommandLine command_line = ParseCommandLine(std::vector<std::string>(argv, argv + argc));
  if (command_line.usage) return WriteUsage(*command_line.usage);
  config_loader::SetCommandLine(command_line.config_args);
  const config_loader::ConfigFlag flag = config_loader::GetConfigFilePathFromFlag(kServiceName);
  if (flag.usage) return WriteUsage(WithOwnOptions(*flag.usage));

  logger::SetReportCaller(true);
  // The replay keeps the logger's built-in output, standard error, at its level.
  if (command_line.replay) return Replay(command_line, flag.path);

  StartupState state;
  if (base::Error err = ReadIdentity(state)) return base::Fail(err);
  if (!config::kSupportedTrainTypes.contains(state.train_type)) {
    logger::Info(fmt::format("this service is not available for traintype {}", state.train_type));
    return 0;
  }

  std::tie(state.ctx, state.cancel) = base::Context::WithCancel(base::Context::Background());
  if (base::Error err = LoadConfiguration(state.config, flag.path)) return base::Fail(err);

  // The check keeps the logger's built-in output, standard error: it writes no log file, and
  // its outcome shows whatever levels and outputs the configuration chooses.
  if (!command_line.check_config) logging_setup::InitLogger(state.config.logging_config);

  if (state.config.features.cc_ethernet.IsTrue()) {
    logger::Info("ccethernet value true - disabling tovri drax vexa service");
    return 0;
  }

  state.start_time = std::chrono::system_clock::now();

  if (base::Error err = state.config.Validate()) {
    return base::Fail(FatalError("failed to validate service config", err));
  }

  if (!command_line.check_config) return RunService(state);
  if (base::Error err = CheckConfiguration(state)) return base::Fail(err);
  return 0;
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
  base::Error failure;
  try {
    base::Result<int> status = Run(argc, argv);
    if (status) return *status;
    failure = status.error();
  } catch (const std::exception& e) {
    failure = tovri_vexa::FatalError("unexpected failure", base::Error::New(e.what()));
  } catch (...) {
    failure = tovri_vexa::FatalError("unexpected failure", base::Error::New("unknown exception"));
  }
  // Every failure that ends the process is logged here, once.
  logger::Fatal(failure.Text(), {{"error", tovri_vexa::FatalCause(failure)}});
}
