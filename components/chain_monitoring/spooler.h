// Spooler: writes the chain-monitoring store into spool files for the monitoring agent.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "components/base/context.h"
#include "components/base/duration.h"
#include "components/base/error.h"
#include "components/base/wait_group.h"
#include "components/chain_monitoring/config.h"
#include "components/chain_monitoring/rate_metric.h"
#include "components/chain_monitoring/store.h"

namespace chain_monitoring {

// kServicePlaceholder is the check name used before a valid configuration is held; flushes
// write such metrics under the configured service name.
inline constexpr std::string_view kServicePlaceholder = "{{.Service}}";
// kDefaultSpoolDirectory is used when the configured directory does not exist.
inline constexpr std::string_view kDefaultSpoolDirectory = "/var/lib/check_mk_agent/spool";

// Spooler is chain monitoring: it owns the store of metrics and flushes it every flush interval
// into a metrics file and a stats file, each built in a temporary file and moved into the spool
// directory. Unconfigured when made; metrics counted before a valid configuration are filed
// under kServicePlaceholder and written under the configured service name. Thread-safe: one lock
// guards the configuration and the cancel function, and another serialises flushes. A flush
// takes the configuration and a snapshot of the store under their locks and writes the files
// with no lock held that anything else waits for, so that recording (GetService, Rate) never
// waits for the disk. The flush task must have ended (Stop or the end of its context, then its
// wait group) before the spooler ends.
class Spooler {
 public:
  Spooler() = default;
  Spooler(const Spooler&) = delete;
  Spooler& operator=(const Spooler&) = delete;

  // Configure validates and keeps the configuration; on failure the previous state stays.
  base::Error Configure(const Config* config);
  // Start starts the flush task, counted in wg, which ends with ctx or Stop. It starts nothing
  // when the configuration is disabled.
  base::Error Start(const base::Context& ctx, base::WaitGroup* wg);
  // Stop ends the flush task; nothing when none was started.
  void Stop();
  // GetService is the configured service name, or kServicePlaceholder while no valid
  // configuration is held. It is fixed by Configure and read without the spooler's lock.
  std::string GetService() const;

  // Rate gives the rate metric of the store under the current check name (GetService), made on
  // first use, or nothing when the names are invalid (logged).
  std::shared_ptr<RateMetric> Rate(const std::string& title, const std::string& subtitle);

  // Flush writes both spool files now, as the flush task does at every interval, and logs a
  // failure as the task does: at error level, or at debug level when it repeats the previous
  // flush's error. Gives the error. Flushes never overlap.
  base::Error Flush();

  // SpoolDirectory gives the directory that the next flush writes to: the configured one, or
  // kDefaultSpoolDirectory when that does not exist or no valid configuration is held.
  std::string SpoolDirectory() const;

  // GetStore gives the store whose metrics are spooled.
  Store& GetStore() { return store_; }

 private:
  using ConfigCopy = std::optional<Config>;

  void Run(const base::Context& ctx, base::Duration interval);
  void LogConfig() const;
  base::Error FlushFiles();
  base::Error FlushMetrics(const ConfigCopy& config);
  base::Error FlushStats(const ConfigCopy& config);
  void LogErrorIfNeeded(const base::Error& err);

  // The names and paths below are evaluated afresh at every flush, from the configuration that
  // the flush copied.
  static bool ValidConfig(const ConfigCopy& config);
  static std::string GetSpoolFileName(const ConfigCopy& config);
  static std::string GetMetricsSpoolFileName(const ConfigCopy& config);
  static std::string GetStatsSpoolFileName(const ConfigCopy& config);
  static std::string GetSpoolDirectory(const ConfigCopy& config);
  static std::string GetMetricsSpoolFilePath(const ConfigCopy& config);
  static std::string GetStatsSpoolFilePath(const ConfigCopy& config);
  static base::Duration GetFlushInterval(const ConfigCopy& config);
  static std::string CheckName(const ConfigCopy& config, const std::string& check);

  std::optional<Config> config_;  // guarded by lock_
  std::string previous_error_;    // guarded by flush_lock_
  Store store_;
  base::CancelFunc cancel_;  // guarded by lock_
  mutable std::mutex lock_;
  std::mutex flush_lock_;  // held for the whole of each flush and its logging, by flushes alone
  // service_ is the check name of a valid configuration, empty before one; set with config_.
  std::string service_;  // guarded by service_lock_
  mutable std::mutex service_lock_;
};

}  // namespace chain_monitoring
