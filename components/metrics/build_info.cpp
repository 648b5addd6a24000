/*
 * Collects facts about the running build: a filled configuration, the compiler's name and version,
 * and a start time as local ISO 8601 text. The functions are independent and keep no state.
 */
#include "components/metrics/build_info.h"

#include <fmt/format.h>

#include <cstdlib>
#include <ctime>
#include <utility>

namespace metrics {

BuildInfoConfig NewBuildInfoConfig(std::string app_name, std::string version,
                                   std::string build_date,
                                   std::chrono::system_clock::time_point start_time) {
  return BuildInfoConfig{.enabled = true,
                         .app_name = std::move(app_name),
                         .version = std::move(version),
                         .build_date = std::move(build_date),
                         .start_time = start_time};
}

// Clang defines __GNUC__ too, so it has to be tested first.
std::string CompilerVersion() {
#if defined(__clang__)
  return "clang++ " __clang_version__;
#elif defined(__GNUC__)
  return "g++ " __VERSION__;
#else
  return "unknown";
#endif
}

std::string FormatStartTime(std::chrono::system_clock::time_point time) {
  // floor rounds down before 1970 as well: half a second before the epoch becomes -1.
  std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char text[32];
  size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  std::string out(text, n);
  long offset = local.tm_gmtoff;
  if (offset == 0) return out + "Z";
  char sign = offset < 0 ? '-' : '+';
  // The sign is taken first so that the division works on a positive number: -12600 seconds gives
  // "-03:30".
  offset = std::labs(offset);
  return out + fmt::format("{}{:02}:{:02}", sign, offset / 3600, (offset % 3600) / 60);
}

}  // namespace metrics
