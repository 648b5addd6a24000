// ConfiguredOutput: the logger output that InitLogger attaches.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "components/logger/logger.h"
#include "components/logging_setup/rotating_file_writer.h"

namespace logging_setup {

// StdoutTarget is standard output (or the descriptor standing in for it) with its level and
// entry form; failures are reported on err_fd.
struct StdoutTarget {
  int fd = 1;
  int err_fd = 2;
  logger::Level level = logger::Level::kInfo;
  std::function<std::string(const logger::Entry&)> format;
};

// FileTarget is a log file with its level; log files always take the JSON form.
struct FileTarget {
  logger::Level level = logger::Level::kInfo;
  std::shared_ptr<RotatingFileWriter> writer;
};

// ConfiguredOutput hands each entry first to standard output, then to the log files in order,
// each taking the entries of its level and every less verbose one. When standard output cannot
// be written, "Failed to fire hook: <error>" goes to err_fd and the log files do not receive
// that entry. A log file's failures are not reported. Thread-safe.
class ConfiguredOutput : public logger::Output {
 public:
  ConfiguredOutput(std::optional<StdoutTarget> out, std::vector<FileTarget> files);
  void Write(const logger::Entry& entry) override;

 private:
  bool WriteStdout(const logger::Entry& entry);

  const std::optional<StdoutTarget> stdout_;
  const std::vector<FileTarget> files_;
  std::mutex stdout_mu_;  // one entry at a time on standard output
  // stdout_cut_: standard output took part of an entry and then failed; the next entry ends that
  // line first.
  bool stdout_cut_ = false;  // guarded by stdout_mu_
};

}  // namespace logging_setup
