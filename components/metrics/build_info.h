// BuildInfoConfig: what the build-information metric reports.
#pragma once

#include <chrono>
#include <string>

namespace metrics {

// BuildInfoConfig describes the running build; the program's entry makes it.
struct BuildInfoConfig {
  bool enabled = false;
  std::string app_name;
  std::string version;
  std::string build_date;
  std::chrono::system_clock::time_point start_time;
};

// NewBuildInfoConfig gives an enabled record with the values.
BuildInfoConfig NewBuildInfoConfig(std::string app_name, std::string version,
                                   std::string build_date,
                                   std::chrono::system_clock::time_point start_time);

// CompilerVersion is the name and version of the compiler that built the service.
std::string CompilerVersion();

// FormatStartTime gives the time in the local zone as RFC 3339 with whole seconds and the
// numeric zone offset, "Z" for a zero offset: 2025-07-10T14:35:28+02:00.
std::string FormatStartTime(std::chrono::system_clock::time_point time);

}  // namespace metrics
