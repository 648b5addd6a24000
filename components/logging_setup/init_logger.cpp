#include "components/logging_setup/init_logger.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/logger/format.h"
#include "components/logger/logger.h"
#include "components/logging_setup/configured_output.h"
#include "components/logging_setup/rotating_file_writer.h"

namespace logging_setup {

namespace {

using logger::Level;

constexpr int64_t kDefaultSizeLimitMB = 5;
constexpr uint64_t kMebibyte = 1048576;
constexpr int64_t kMaxSizeLimitMB = INT64_MAX / static_cast<int64_t>(kMebibyte);

// FileLevel is the level of a log file: its filter when that names a level, else info.
Level FileLevel(const LogFile& log_file) {
  if (!log_file.level_filter) return Level::kInfo;
  return logger::ParseLevel(*log_file.level_filter).value_or(Level::kInfo);
}

LineForm StdoutForm(Formatter formatter) {
  if (formatter.empty()) formatter = "text";
  if (formatter == "json") {
    return [](std::string& out, const logger::Entry& e) { logger::AppendJSON(out, e); };
  }
  auto style = formatter == "text" ? logger::TimestampStyle::kMilliseconds
                                   : logger::TimestampStyle::kWholeSeconds;
  return [style](std::string& out, const logger::Entry& e) { logger::AppendText(out, e, style); };
}

// SetLowestLevel sets the level up to which the logger admits entries: the most verbose of the
// outputs' levels, standard output counted even when disabled. The fallbacks (error for standard
// output, info for a file) count too, so that every output receives what its level promises.
void SetLowestLevel(const std::string& stdout_level, const std::vector<LogFile>& log_files) {
  Level lowest = logger::ParseLevel(stdout_level).value_or(Level::kError);
  for (const LogFile& log_file : log_files) lowest = std::max(lowest, FileLevel(log_file));
  logger::SetLevel(lowest);
}

Level ConfigureStdoutLevel(const std::string& level_string, std::vector<std::string>& warnings) {
  if (auto level = logger::ParseLevel(level_string)) return *level;
  warnings.push_back(
      fmt::format("failed to parse stdout loglevel {}, using error level", level_string));
  return Level::kError;
}

FileTarget AddLogFile(const LogFile& log_file, std::vector<std::string>& warnings) {
  if (log_file.level_filter && !logger::ParseLevel(*log_file.level_filter)) {
    warnings.push_back(fmt::format("failed to parse loglevel {} for {}, using info as default",
                                   *log_file.level_filter, log_file.filename));
  }
  // A limit of zero or less would keep every entry out of the file: take the default instead.
  int64_t mb = log_file.size_limit.value_or(kDefaultSizeLimitMB);
  if (mb <= 0) mb = kDefaultSizeLimitMB;
  mb = std::min(mb, kMaxSizeLimitMB);
  return FileTarget{.level = FileLevel(log_file),
                    .writer = std::make_shared<RotatingFileWriter>(
                        log_file.filename, static_cast<uint64_t>(mb) * kMebibyte)};
}

}  // namespace

void InitLogger(const Config& config) { InitLogger(config, Streams{}); }

void InitLogger(const Config& config, const Streams& streams) {
  logger::SetOutputs({});
  auto form = StdoutForm(config.stdout_formatter);
  SetLowestLevel(config.stdout_level, config.log_files);

  std::vector<std::string> warnings;
  std::optional<StdoutTarget> out;
  if (!config.disable_stdout) {
    out = StdoutTarget{.fd = streams.out,
                       .err_fd = streams.err,
                       .level = ConfigureStdoutLevel(config.stdout_level, warnings),
                       .format = std::move(form)};
  }
  std::vector<FileTarget> files;
  for (const LogFile& log_file : config.log_files) files.push_back(AddLogFile(log_file, warnings));
  logger::SetOutputs({std::make_shared<ConfiguredOutput>(std::move(out), std::move(files))});

  // Reported once every output is attached, so that the outputs can receive them.
  for (const std::string& warning : warnings) logger::Warning(warning);
}

}  // namespace logging_setup
