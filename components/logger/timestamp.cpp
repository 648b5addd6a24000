#include "components/logger/timestamp.h"

#include <fmt/format.h>

#include <cstdlib>
#include <ctime>

namespace logger {

std::string FormatTimestamp(std::chrono::system_clock::time_point time, bool millis) {
  using namespace std::chrono;
  auto secs = floor<seconds>(time);
  auto ms = duration_cast<milliseconds>(time - secs).count();
  std::time_t t = system_clock::to_time_t(secs);
  std::tm tm{};
  localtime_r(&t, &tm);
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", tm.tm_year + 1900,
                                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (millis) out += fmt::format(".{:03d}", ms);
  long offset = tm.tm_gmtoff;
  if (offset == 0) {
    out += 'Z';
  } else {
    char sign = offset < 0 ? '-' : '+';
    long minutes = std::labs(offset) / 60;
    out += fmt::format("{}{:02d}:{:02d}", sign, minutes / 60, minutes % 60);
  }
  return out;
}

}  // namespace logger
