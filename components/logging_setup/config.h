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
  std::string filename;                     // "filename"
  std::optional<std::string> level_filter;  // "level_filter"; absent means info
  std::optional<int64_t> size_limit;        // "size_limit_in_mb"; absent means 5

  template <typename V>
  void VisitFields(V&& visit) {
    visit("filename", filename);
    visit("level_filter", level_filter);
    visit("size_limit_in_mb", size_limit);
  }
};

// Config is the "logging" section.
struct Config {
  std::string stdout_level;        // "stdout_level"
  bool disable_stdout = false;     // "disable_stdout"
  Formatter stdout_formatter;      // "stdout_formatter"
  std::vector<LogFile> log_files;  // "log_files"

  template <typename V>
  void VisitFields(V&& visit) {
    visit("stdout_level", stdout_level);
    visit("disable_stdout", disable_stdout);
    visit("stdout_formatter", stdout_formatter);
    visit("log_files", log_files);
  }
};

}  // namespace logging_setup
