/*
 * Runs a periodic flush of the metric store and derives its file names, directory and interval
 * from the configuration. Configure must succeed before Start, which hands a cancellable context
 * to Run; Run calls Flush on each tick, and Flush passes the result of FlushFiles to
 * LogErrorIfNeeded. Recording goes through Rate, which needs only the check name and the store.
 * Where locks nest, flush_lock_ is taken before lock_, and lock_ before service_lock_; keep that
 * order, or two threads can block each other.
 */
#include "components/chain_monitoring/spooler.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <utility>

#include "components/chain_monitoring/metric_type.h"
#include "components/chain_monitoring/names.h"
#include "components/chain_monitoring/validate.h"
#include "components/logger/logger.h"

namespace chain_monitoring {

namespace {

constexpr base::Duration kDefaultFlushInterval = std::chrono::seconds(5);

bool PathExists(const std::string& path) {
  struct stat info{};
  return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

std::string ToLower(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

base::Error Spooler::Configure(const Config* config) {
  std::lock_guard guard(lock_);
  // Validate also rejects a null pointer, so the dereference below relies on this check coming
  // first.
  if (auto err = Validate(config)) return err;
  config_ = *config;
  // Held only for the assignment, so that readers of the check name wait for a string copy and not
  // for the validation.
  std::lock_guard service_guard(service_lock_);
  service_ = config->service;
  return {};
}

base::Error Spooler::Start(const base::Context& ctx, base::WaitGroup* wg) {
  std::lock_guard guard(lock_);
  if (!config_) return base::Error::New("configuration not set");
  // Checked before the wait group, so a disabled configuration succeeds even with a null wg.
  if (config_->is_disabled) return {};
  if (auto err = Validate(&*config_)) return err;
  if (wg == nullptr) return base::Error::New("waitgroup not provided");

  logger::Debug("Starting Chain Monitoring spooler");
  LogConfig();

  if (cancel_) cancel_();  // a second start replaces the task instead of adding one
  auto [run_ctx, cancel] = base::Context::WithCancel(ctx);
  cancel_ = std::move(cancel);
  // Read once per start: a later Configure changes names and directory at the next flush, but the
  // interval only at the next Start.
  base::Duration interval = GetFlushInterval(config_);
  wg->Go([this, task_ctx = std::move(run_ctx), interval] { Run(task_ctx, interval); });
  return {};
}

void Spooler::Stop() {
  std::lock_guard guard(lock_);
  // This only signals the task; the wait group given to Start tells when it has ended.
  if (cancel_) cancel_();
}

std::string Spooler::GetService() const {
  std::lock_guard guard(service_lock_);
  if (service_.empty()) return std::string(kServicePlaceholder);
  return service_;
}

std::shared_ptr<RateMetric> Spooler::Rate(const std::string& title, const std::string& subtitle) {
  // The check's name is copied into the thread's own room, which stays for its next call.
  thread_local std::string service;
  {
    std::lock_guard guard(service_lock_);
    // The view may point into service_, so the copy is made under the lock. The store is then
    // called without it, which keeps this lock and the store's from nesting.
    service.assign(service_.empty() ? std::string_view(kServicePlaceholder) : service_);
  }
  return store_.Rate(service, title, subtitle);
}

base::Error Spooler::Flush() {
  std::lock_guard flushing(flush_lock_);
  base::Error err = FlushFiles();
  LogErrorIfNeeded(err);
  return err;
}

std::string Spooler::SpoolDirectory() const {
  std::lock_guard guard(lock_);
  return GetSpoolDirectory(config_);
}

// Run is the flush task: the first flush comes one interval after the start; ticks that fall
// due while a flush runs are dropped rather than queued.
void Spooler::Run(const base::Context& ctx, base::Duration interval) {
  using base::Clock;
  std::mutex mu;
  std::condition_variable_any cv;
  auto next = Clock::now() + interval;
  while (true) {
    {
      std::unique_lock wait_lock(mu);
      // The predicate never holds and nothing notifies cv, so only the deadline or the context is
      // meant to end this wait.
      ctx.WaitUntil(cv, wait_lock, next, [] { return false; });
    }
    // Tested before the clock, so that a cancelled task leaves without another flush.
    if (ctx.Done()) break;
    if (Clock::now() < next) continue;
    (void)Flush();  // logged there
    auto now = Clock::now();
    // Moves next to the first tick after now on the original grid. With a 5 s interval, next at 10
    // s and a flush ending at 21 s, 11 / 5 gives 2, plus 1 is 3 intervals, so next becomes 25 s
    // and the ticks at 15 s and 20 s are skipped. The interval must not be zero here.
    if (next <= now) next += ((now - next) / interval + 1) * interval;
  }
  logger::Debug("Stopping Chain Monitoring spooler");
}

// Reads config_ without locking or testing it: the caller holds lock_ and has checked that a
// configuration is set.
void Spooler::LogConfig() const {
  if (!IsValidName(config_->spool_file_name)) {
    logger::Debug(
        fmt::format("Using service name {} as spool file name", ToLower(config_->service)));
  }
  if (config_->flush_interval <= base::Duration::zero()) {
    logger::Debug(fmt::format("Using default value {} as flush interval",
                              base::FormatDuration(kDefaultFlushInterval)));
  }
  if (config_->aggregation_interval == base::Duration::zero()) {
    logger::Debug(fmt::format("Using default value {} as aggregation interval",
                              base::FormatDuration(Duration(UnitRate::kPerMinute))));
  }
  if (!PathExists(config_->spool_directory)) {
    logger::Debug(fmt::format("Using default spool directory {}", kDefaultSpoolDirectory));
  }
}

// Compares with the last error only, so the texts A, B, A are each logged at error level. The
// caller holds flush_lock_.
void Spooler::LogErrorIfNeeded(const base::Error& err) {
  if (!err) {
    previous_error_.clear();
    return;
  }
  if (err.Text() == previous_error_) {
    logger::Debug(err.Text());
    return;
  }
  previous_error_ = err.Text();
  logger::Error("Failed to flush Chain Monitoring data", {{"error", err}});
}

bool Spooler::ValidConfig(const ConfigCopy& config) { return config && !Validate(&*config); }

// With service "Ingest-A", an empty name or "my spool" gives "ingest-a"; a valid name such as
// "custom" is used as written, without lowering its case.
std::string Spooler::GetSpoolFileName(const ConfigCopy& config) {
  if (IsValidName(config->spool_file_name)) return config->spool_file_name;
  return ToLower(config->service);
}

std::string Spooler::GetMetricsSpoolFileName(const ConfigCopy& config) {
  return GetSpoolFileName(config) + ".txt";
}

std::string Spooler::GetStatsSpoolFileName(const ConfigCopy& config) {
  return GetSpoolFileName(config) + "_stats.txt";
}

std::string Spooler::GetSpoolDirectory(const ConfigCopy& config) {
  if (ValidConfig(config)) {
    struct stat info{};
    const std::string& dir = config->spool_directory;
    // Only a directory known to be missing falls back; other failures keep the configured path.
    if (!dir.empty() && (::stat(dir.c_str(), &info) == 0 || errno != ENOENT)) return dir;
  }
  return std::string(kDefaultSpoolDirectory);
}

std::string Spooler::GetMetricsSpoolFilePath(const ConfigCopy& config) {
  return GetSpoolDirectory(config) + "/" + GetMetricsSpoolFileName(config);
}

std::string Spooler::GetStatsSpoolFilePath(const ConfigCopy& config) {
  return GetSpoolDirectory(config) + "/" + GetStatsSpoolFileName(config);
}

// The result is above zero in both branches, which the division in Run depends on.
base::Duration Spooler::GetFlushInterval(const ConfigCopy& config) {
  if (!ValidConfig(config) || config->flush_interval <= base::Duration::zero()) {
    return kDefaultFlushInterval;
  }
  return config->flush_interval;
}

// Only the written prefix changes; the store keeps the metric under the placeholder.
std::string Spooler::CheckName(const ConfigCopy& config, const std::string& check) {
  return check == kServicePlaceholder ? config->service : check;
}

}  // namespace chain_monitoring
