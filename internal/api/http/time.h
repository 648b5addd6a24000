// Time: the instants of the request documents, read from RFC 3339 texts.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "components/base/error.h"

namespace api_http {

// Time is an instant with nanosecond precision over the years 0000 to 9999. The default value
// is the zero time, 0001-01-01T00:00:00Z, which the documents use for "no time". A plain
// sys_time<nanoseconds> cannot reach that far back, hence whole seconds plus a fraction.
// Thread-safe (a value).
class Time {
 public:
  // kZeroSeconds is 0001-01-01T00:00:00Z in seconds since 1970.
  static constexpr std::chrono::sys_seconds kZeroSeconds{std::chrono::seconds(-62135596800)};

  constexpr Time() = default;
  // FromParts gives the instant of whole seconds plus a fraction; the fraction is normalised
  // into [0, 1s).
  static Time FromParts(std::chrono::sys_seconds seconds, std::chrono::nanoseconds fraction);
  // FromSysTime gives the instant of a system-clock time point of any precision.
  template <typename Duration>
  static Time FromSysTime(std::chrono::sys_time<Duration> at) {
    const auto whole = std::chrono::floor<std::chrono::seconds>(at);
    return FromParts(whole, std::chrono::duration_cast<std::chrono::nanoseconds>(at - whole));
  }

  std::chrono::sys_seconds Seconds() const { return seconds_; }
  // Fraction is the part below a second, in [0, 1s).
  std::chrono::nanoseconds Fraction() const { return std::chrono::nanoseconds(nanos_); }
  // IsZero tells whether this is the zero time (whatever zone it was written in).
  bool IsZero() const { return seconds_ == kZeroSeconds && nanos_ == 0; }

  // Floor gives the instant as a system-clock time point, finer parts cut off (towards the
  // past). Durations finer than microseconds would overflow for early years.
  template <typename Duration>
  std::chrono::sys_time<Duration> Floor() const {
    static_assert(std::ratio_greater_equal_v<typename Duration::period, std::micro>,
                  "use microseconds or coarser");
    const auto fine = std::chrono::sys_time<std::chrono::microseconds>(seconds_) +
                      std::chrono::floor<std::chrono::microseconds>(Fraction());
    return std::chrono::floor<Duration>(fine);
  }

  friend auto operator<=>(const Time&, const Time&) = default;

 private:
  std::chrono::sys_seconds seconds_ = kZeroSeconds;
  int32_t nanos_ = 0;  // [0, 999'999'999]
};

// ParseTime reads an RFC 3339 date and time with seconds, an optional fraction of any length
// (digits past nanoseconds are cut off) and a zone ("Z" or "+hh:mm"/"-hh:mm"), for example
// 2024-05-01T12:00:00.250+02:00. "T" and "Z" are upper case only. Thread-safe.
base::Result<Time> ParseTime(std::string_view text);

// FormatTime writes the instant in UTC in RFC 3339 form with as many fraction digits as it
// needs (none for whole seconds), e.g. 2024-05-01T10:00:00.25Z. Thread-safe.
std::string FormatTime(const Time& t);
// AppendTime appends the FormatTime form to out. Thread-safe for distinct buffers.
void AppendTime(std::string& out, const Time& t);

}  // namespace api_http
