#include "cmd/tovri_vexa/config_check.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cmd/tovri_vexa/startup_steps.h"
#include "cmd/tovri_vexa/version.h"
#include "components/amqp_connection/amqp_connection.h"
#include "components/amqp_connection/endpoint.h"
#include "components/amqp_connection/tls_key_log.h"
#include "components/chain_monitoring/spooler.h"
#include "components/config_loader/flag.h"
#include "components/logger/logger.h"
#include "components/metrics/metrics.h"
#include "internal/dataset/service.h"

namespace tovri_vexa {

namespace {

// CanWriteKeyLog tells whether the TLS key-log file can be opened as the connection opens it:
// an existing regular file that this user may write (a link is not followed), or a new file in
// a directory that this user may write. Nothing is created, emptied or written.
bool CanWriteKeyLog(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd >= 0) {
    struct stat st{};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
  }
  if (errno != ENOENT) return false;
  const std::string dir = std::filesystem::path(path).parent_path().string();
  return ::access(dir.empty() ? "." : dir.c_str(), W_OK | X_OK) == 0;
}

// CheckAMQPSection gives the failure where opening the connection would fail start-up
// (AMQPSetupError): a send timeout above its maximum, an AZURESB URL that does not take the
// credentials, a TLS key-log file that cannot be written. A URL that the connection cannot dial
// only fails its attempts, which go on in the background: the check warns of it.
base::Error CheckAMQPSection(const amqp_connection::Config& amqp) {
  if (base::Error err = amqp_connection::CheckConfig(amqp)) return AMQPSetupError(err);
  if (amqp.authentication == "AZURESB" &&
      !amqp_connection::WithUserInfo(amqp.url, amqp.credential, amqp.secret)) {
    return AMQPSetupError(base::Error::New("azuresb configuration failed"));
  }
  if (amqp.debug_tls && amqp.url.starts_with("amqps") &&
      !CanWriteKeyLog(amqp_connection::TLSKeyLogFile())) {
    return AMQPSetupError(base::Error::New("tsldebug configuration failed"));
  }
  auto endpoint = amqp_connection::ParseEndpoint(amqp.url);
  base::Error unusable = !endpoint ? endpoint.error()
                         : endpoint->scheme != "amqp" && !endpoint->TLS()
                             ? base::Error::New("unsupported url scheme")
                             : base::Error();
  if (unusable) {
    logger::Warning(
        "amqp url cannot be dialled: every connection attempt will fail",
        {{"endpoint", amqp_connection::DisplayEndpoint(amqp.url)}, {"error", unusable}});
  }
  return {};
}

// PortError gives the error with which the server refuses a port before it binds, or none.
base::Error PortError(int64_t port) {
  if (port >= 0 && port <= 65535) return {};
  return base::Error::New(fmt::format("listen tcp :{}: invalid port", port));
}

// CheckPorts gives the failure where the servers' start would fail: a port out of range, and a
// metrics port that is the ingest server's (which would be taken by then). Nothing is bound;
// whether a port is free is left to the start.
base::Error CheckPorts(const config::Config& cfg, bool metrics_configured) {
  const int port = cfg.server.port;
  if (base::Error err = PortError(port)) return ListenError("ingest", port, err);
  const auto& prometheus = cfg.metrics ? cfg.metrics->prometheus : std::nullopt;
  if (!metrics_configured || !prometheus || !prometheus->enabled || prometheus->port == 0)
    return {};
  const int64_t metrics_port = prometheus->port;
  // The metrics server takes any port out of range as -1.
  base::Error err = PortError(metrics_port < 0 || metrics_port > 65535 ? -1 : metrics_port);
  if (!err && metrics_port == port) {
    err = base::Error::New(
        fmt::format("listen tcp :{}: bind: {}", port, std::generic_category().message(EADDRINUSE)));
  }
  if (err) return ListenError("metrics", metrics_port, err);
  return {};
}

// CheckSteps runs the steps of CheckConfiguration with its spooler and metrics.
base::Error CheckSteps(StartupState& state, chain_monitoring::Spooler& spooler,
                       metrics::Metrics& metrics) {
  const config::Config& cfg = state.config;
  // In start-up order, leaving out what starts, listens, connects or writes: the chain-monitoring
  // spooler, the AMQP connection, the quarantine's writer, the servers.
  const bool metrics_configured = ConfigureMetrics(state, metrics);
  if (base::Error err = ConfigureChainMonitoring(cfg, spooler)) return err;
  auto files = LoadDatasets(cfg);
  if (!files) return files.error();
  // Building the conversion data logs the conversion expressions that cannot be used.
  (void)dataset::NewService(*files);
  if (base::Error err = CheckAMQPSection(cfg.amqp)) return err;
  auto enumerations = LoadEnumerations(cfg);
  if (!enumerations) return enumerations.error();
  if (auto quarantine_config = ReadQuarantineConfig(cfg); !quarantine_config) {
    return quarantine_config.error();
  }
  if (base::Error err = CheckPorts(cfg, metrics_configured)) return err;

  std::vector<std::string> models;
  for (const auto& entry : *files) models.push_back(fmt::format("'{}'", entry.first));
  const std::string line = fmt::format(
      "configuration {} is valid: datasets files of {} pelkan model(s) [{}], enumeration files: "
      "{} measurements, {} counters\n",
      config_loader::GetConfigFilePathFromFlag(kServiceName).path, models.size(),
      fmt::join(models, " "), enumerations->measurements.size(), enumerations->counters.size());
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  return {};
}

}  // namespace

base::Error CheckConfiguration(StartupState& state) {
  chain_monitoring::Spooler spooler;
  metrics::Metrics metrics(spooler);
  base::Error err = CheckSteps(state, spooler, metrics);
  // The metrics' build-information task ends with the context.
  state.cancel();
  state.wg.Wait();
  return err;
}

}  // namespace tovri_vexa
