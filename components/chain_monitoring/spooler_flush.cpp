// The flush of the spooler: both spool files, each filled in a temporary file and then moved
// into the spool directory, so that the agent reads either the previous or the next file.
#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "components/chain_monitoring/metric.h"
#include "components/chain_monitoring/spool_file.h"
#include "components/chain_monitoring/spooler.h"
#include "components/chain_monitoring/store.h"
#include "components/logger/logger.h"

namespace chain_monitoring {

namespace {

constexpr std::string_view kMetricsHeader = "<<<murel_generic_metrics>>>";
constexpr std::string_view kStatsHeader = "<<<stats>>>";
constexpr std::string_view kStatsFormat = "FORMAT=MLF1";

// WriteLine writes the line; the error is the buffer's first failed write, which it keeps.
base::Error WriteLine(TempFile& buffer, std::string_view line) {
  buffer.WriteLine(line);
  return buffer.Err();
}

// WriteLinesWithPrefix writes each line after the prefix and a blank, stopping at the first
// failed write.
base::Error WriteLinesWithPrefix(TempFile& buffer, const std::vector<std::string>& lines,
                                 const std::string& prefix) {
  for (const auto& line : lines) {
    if (auto err = WriteLine(buffer, prefix + " " + line)) return err;
  }
  return {};
}

// Lines is what one object of the store contributes to a spool file: its prefix (the check
// name) and its spool lines.
struct Lines {
  std::string prefix;
  std::vector<std::string> lines;
};

// SpoolLines reads the spool lines of every object of the snapshot, each under the object's
// own lock (MarshalLines), with no lock of the store held.
std::vector<Lines> SpoolLines(const Store::Snapshot& snapshot,
                              const std::function<std::string(const std::string&)>& prefix) {
  std::vector<Lines> out;
  for (const auto& [check, list] : snapshot) {
    for (const auto& item : list) {
      const auto* marshaler = dynamic_cast<const Marshaler*>(item.get());
      out.push_back(
          {prefix(check), marshaler ? marshaler->MarshalLines() : std::vector<std::string>{}});
    }
  }
  return out;
}

// WriteAll writes the lines of every object and gives how many were written whole.
int WriteAll(TempFile& file, const std::vector<Lines>& all) {
  int count = 0;
  for (const Lines& object : all) {
    if (!WriteLinesWithPrefix(file, object.lines, object.prefix)) ++count;
  }
  return count;
}

}  // namespace

// FlushFiles runs under flush_lock_, which Flush holds.
base::Error Spooler::FlushFiles() {
  ConfigCopy config;
  {
    std::lock_guard guard(lock_);
    config = config_;
  }
  if (auto err = FlushMetrics(config)) return err;
  return FlushStats(config);
}

base::Error Spooler::FlushMetrics(const ConfigCopy& config) {
  const std::vector<Lines> lines =
      SpoolLines(store_.SnapshotMetrics(),
                 [&config](const std::string& check) { return CheckName(config, check); });
  auto file = TempFile::Create(GetMetricsSpoolFileName(config));
  if (!file) return base::Error::New("failed to create temporary generic metrics spool file");
  file->WriteLine(kMetricsHeader);
  const int count = WriteAll(*file, lines);
  // A file that lost lines must not replace a complete one; the next flush tries again.
  if (auto err = file->Close()) {
    return base::Errorf("failed to write temporary generic metrics spool file: {}", err);
  }
  std::string destination = GetMetricsSpoolFilePath(config);
  if (logger::Enabled(logger::Level::kTrace)) {
    logger::Trace(
        fmt::format("Flushed {} Chain Monitoring generic metrics to {}", count, file->Path()));
    logger::Trace(fmt::format("Moving temporary generic metrics spool file from {} to {}",
                              file->Path(), destination));
  }
  if (MoveOrCopyFile(file->Path(), destination)) {
    return base::Error::New(
        "failed to move or copy temporary generic metrics spool file to spool directory");
  }
  return {};
}

base::Error Spooler::FlushStats(const ConfigCopy& config) {
  std::string timestamp = GetChainMonitoringTimestamp(std::chrono::system_clock::now());
  const std::vector<Lines> lines = SpoolLines(
      store_.SnapshotStats(),
      [&](const std::string& check) { return timestamp + " " + CheckName(config, check); });
  auto file = TempFile::Create(GetStatsSpoolFileName(config));
  if (!file) return base::Error::New("failed to create temporary stats spool file");
  file->WriteLine(kStatsHeader);
  file->WriteLine(kStatsFormat);
  const int count = WriteAll(*file, lines);
  if (auto err = file->Close()) {
    return base::Errorf("failed to write temporary stats spool file: {}", err);
  }
  std::string destination = GetStatsSpoolFilePath(config);
  if (logger::Enabled(logger::Level::kTrace)) {
    logger::Trace(fmt::format("Flushed {} Chain Monitoring stats to {}", count, file->Path()));
    logger::Trace(
        fmt::format("Moving temporary stats spool file from {} to {}", file->Path(), destination));
  }
  if (MoveOrCopyFile(file->Path(), destination)) {
    return base::Error::New("failed to move or copy temporary stats spool file to spool directory");
  }
  return {};
}

}  // namespace chain_monitoring
