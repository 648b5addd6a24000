// Timestamp texts of the message bodies: UTC with exactly three millisecond digits.
#pragma once

#include <chrono>
#include <string>

namespace builders {

// Instant is a point in time as the message bodies carry it. Its range reaches back to the
// year 1, so the empty time of the request documents (0001-01-01T00:00:00Z) fits.
using Instant = std::chrono::sys_time<std::chrono::microseconds>;

// TimestampText writes the instant in UTC as YYYY-MM-DDThh:mm:ss.mmmZ, the milliseconds cut
// off (not rounded), e.g. 2024-03-05T07:08:09.010Z. Thread-safe.
std::string TimestampText(std::chrono::sys_time<std::chrono::milliseconds> at);

// TimestampText of any clock precision: finer parts than a millisecond are cut off.
template <typename Duration>
std::string TimestampText(std::chrono::sys_time<Duration> at) {
  return TimestampText(std::chrono::floor<std::chrono::milliseconds>(at));
}

}  // namespace builders
