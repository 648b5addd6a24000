// Durations in the common text form: "300ms", "1m30s", "5s".
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "components/base/error.h"

namespace base {

using Duration = std::chrono::nanoseconds;

// ParseDuration reads a possibly signed sequence of decimal numbers, each with an optional
// fraction and a unit ("ns", "us", "µs", "ms", "s", "m", "h"), such as "300ms" or "-1.5h";
// "0" alone is zero.
Result<Duration> ParseDuration(std::string_view text);

// FormatDuration prints the duration the same way back: "5s", "1m0s", "1.5s", "300ms", "0s".
std::string FormatDuration(Duration d);

}  // namespace base
