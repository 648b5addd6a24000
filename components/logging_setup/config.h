// Config: the "logging" section of the service configuration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace logging_setup {

// Formatter names the standard-output entry form: "text" (also when empty) or "json".
using Formatter = std::string;

// LogFile is one log file output.
struct LogFile {
  std::string Filename;                    // "filename"
  std::optional<std::string> LevelFilter;  // "level_filter"; absent means info
  std::optional<int64_t> SizeLimit;        // "size_limit_in_mb"; absent means 5

  template <typename V>
  void VisitFields(V&& visit) {
    visit("filename", Filename);
    visit("level_filter", LevelFilter);
    visit("size_limit_in_mb", SizeLimit);
  }
};

// Config is the "logging" section.
struct Config {
  std::string StdoutLevel;        // "stdout_level"
  bool DisableStdout = false;     // "disable_stdout"
  Formatter StdoutFormatter;      // "stdout_formatter"
  std::vector<LogFile> LogFiles;  // "log_files"

  template <typename V>
  void VisitFields(V&& visit) {
    visit("stdout_level", StdoutLevel);
    visit("disable_stdout", DisableStdout);
    visit("stdout_formatter", StdoutFormatter);
    visit("log_files", LogFiles);
  }
};

}  // namespace logging_setup
