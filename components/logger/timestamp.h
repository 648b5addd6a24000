// Entry timestamps in local time with the zone: 2025-07-10T14:35:28.123+02:00.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace logger {

// TimestampText writes the instant in the process's local time zone (TZ), with three digits of
// milliseconds (cut off, not rounded) when millis is set, and the zone as +hh:mm or -hh:mm, or
// "Z" when the offset is zero. It holds the text itself: nothing is allocated. Thread-safe.
class TimestampText {
 public:
  TimestampText(std::chrono::system_clock::time_point time, bool millis);
  std::string_view View() const { return {text_, size_}; }

 private:
  char text_[64];  // room for any year an int holds
  size_t size_ = 0;
};

// FormatTimestamp gives the TimestampText as a string. Thread-safe.
std::string FormatTimestamp(std::chrono::system_clock::time_point time, bool millis);

}  // namespace logger
