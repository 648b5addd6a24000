// The flush of the spooler: both spool files, each filled in a temporary file and then moved
// into the spool directory, so that the agent reads either the previous or the next file.
#include <fmt/format.h>

#include <chrono>
#include <string>
#include <string_view>

#include "components/chain_monitoring/metric.h"
#include "components/chain_monitoring/spool_file.h"
#include "components/chain_monitoring/spooler.h"
#include "components/logger/logger.h"

namespace chain_monitoring {

namespace {

constexpr std::string_view kMetricsHeader = "<<<murel_generic_metrics>>>";
constexpr std::string_view kStatsHeader = "<<<stats>>>";
constexpr std::string_view kStatsFormat = "FORMAT=MLF1";

// writeLine writes the line; the error is the buffer's first failed write, which it keeps.
base::Error writeLine(TempFile& buffer, std::string_view line) {
  buffer.writeLine(line);
  return buffer.Err();
}

// writeLinesWithPrefix writes each spool line of the object after the prefix and a blank,
// stopping at the first failed write.
base::Error writeLinesWithPrefix(TempFile& buffer, const Identifiable& lineable,
                                 const std::string& prefix) {
  const auto* marshaler = dynamic_cast<const Marshaler*>(&lineable);
  if (marshaler == nullptr) return {};
  for (const auto& line : marshaler->MarshalLines()) {
    if (auto err = writeLine(buffer, prefix + " " + line)) return err;
  }
  return {};
}

}  // namespace

base::Error Spooler::flush() {
  std::lock_guard guard(lock_);
  if (auto err = flushMetrics()) return err;
  return flushStats();
}

base::Error Spooler::flushMetrics() {
  auto file = TempFile::Create(getMetricsSpoolFileName());
  if (!file) return base::Error::New("failed to create temporary generic metrics spool file");
  file->writeLine(kMetricsHeader);
  int count = 0;
  // The walk's errors are the file's write errors, which the file keeps and close gives.
  (void)store_.ForEachMetric([&](const std::string& check, const Identifiable& metric) {
    auto err = writeLinesWithPrefix(*file, metric, CheckName(check));
    if (!err) ++count;
    return err;
  });
  // A file that lost lines must not replace a complete one; the next flush tries again.
  if (auto err = file->Close()) {
    return base::Errorf("failed to write temporary generic metrics spool file: {}", err);
  }
  std::string destination = getMetricsSpoolFilePath();
  if (logger::Enabled(logger::Level::kTrace)) {
    logger::Trace(
        fmt::format("Flushed {} Chain Monitoring generic metrics to {}", count, file->path()));
    logger::Trace(fmt::format("Moving temporary generic metrics spool file from {} to {}",
                              file->path(), destination));
  }
  if (moveOrCopyFile(file->path(), destination)) {
    return base::Error::New(
        "failed to move or copy temporary generic metrics spool file to spool directory");
  }
  return {};
}

base::Error Spooler::flushStats() {
  auto file = TempFile::Create(getStatsSpoolFileName());
  if (!file) return base::Error::New("failed to create temporary stats spool file");
  std::string timestamp = getChainMonitoringTimestamp(std::chrono::system_clock::now());
  file->writeLine(kStatsHeader);
  file->writeLine(kStatsFormat);
  int count = 0;
  // As for the metrics: the walk's errors are the file's, which close gives.
  (void)store_.ForEachStat([&](const std::string& check, const Identifiable& stat) {
    auto err = writeLinesWithPrefix(*file, stat, timestamp + " " + CheckName(check));
    if (!err) ++count;
    return err;
  });
  if (auto err = file->Close()) {
    return base::Errorf("failed to write temporary stats spool file: {}", err);
  }
  std::string destination = getStatsSpoolFilePath();
  if (logger::Enabled(logger::Level::kTrace)) {
    logger::Trace(fmt::format("Flushed {} Chain Monitoring stats to {}", count, file->path()));
    logger::Trace(
        fmt::format("Moving temporary stats spool file from {} to {}", file->path(), destination));
  }
  if (moveOrCopyFile(file->path(), destination)) {
    return base::Error::New("failed to move or copy temporary stats spool file to spool directory");
  }
  return {};
}

}  // namespace chain_monitoring
