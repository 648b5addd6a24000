/*
 * Turns an instant into local-time text inside a fixed buffer: date and time first, then the
 * optional milliseconds, then the zone. Each step goes on at the position where the one before
 * stopped, and size_ is taken from the last one.
 */
#include "components/logger/timestamp.h"

#include <fmt/format.h>

#include <cstdlib>
#include <ctime>

namespace logger {

TimestampText::TimestampText(std::chrono::system_clock::time_point time, bool millis) {
  using namespace std::chrono;
  // Flooring goes towards the past, so ms stays within 0 to 999 before 1970 too: -0.25 s becomes
  // second -1 and 750 ms.
  auto secs = floor<seconds>(time);
  auto ms = duration_cast<milliseconds>(time - secs).count();
  std::time_t t = system_clock::to_time_t(secs);
  std::tm tm{};
  localtime_r(&t, &tm);
  char* end = text_ + sizeof text_;
  char* out = fmt::format_to_n(text_, sizeof text_, "{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}",
                               tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                               tm.tm_sec)
                  .out;
  if (millis) out = fmt::format_to_n(out, static_cast<size_t>(end - out), ".{:03d}", ms).out;
  long offset = tm.tm_gmtoff;
  if (offset == 0) {
    if (out < end) *out++ = 'Z';
  } else {
    char sign = offset < 0 ? '-' : '+';
    // The sign is written apart, so the magnitude is divided: -12600 s gives 210 minutes, written
    // -03:30.
    long minutes = std::labs(offset) / 60;
    out = fmt::format_to_n(out, static_cast<size_t>(end - out), "{}{:02d}:{:02d}", sign,
                           minutes / 60, minutes % 60)
              .out;
  }
  size_ = static_cast<size_t>(out - text_);
}

std::string FormatTimestamp(std::chrono::system_clock::time_point time, bool millis) {
  return std::string(TimestampText(time, millis).View());
}

}  // namespace logger
