// Entry timestamps in local time with the zone: 2025-07-10T14:35:28.123+02:00.
#pragma once

#include <chrono>
#include <string>

namespace logger {

// FormatTimestamp writes the instant in the process's local time zone (TZ), with three digits of
// milliseconds (cut off, not rounded) when millis is set, and the zone as +hh:mm or -hh:mm, or
// "Z" when the offset is zero. Thread-safe.
std::string FormatTimestamp(std::chrono::system_clock::time_point time, bool millis);

}  // namespace logger
