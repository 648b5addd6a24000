// Parsing of texts into the scalar kinds of a dynamic value: truth values, integers, floats.
#pragma once

#include <charconv>
#include <concepts>
#include <string>
#include <string_view>

#include "components/base/error.h"

namespace dynamic {

// ErrSyntax: the text is not a number (or truth value) of the requested form.
inline constexpr base::Sentinel ErrSyntax{"invalid syntax"};
// ErrRange: the text is a number, but it lies outside the range of the requested kind.
inline constexpr base::Sentinel ErrRange{"value out of range"};

// ParseBool reads "1", "t", "T", "TRUE", "true", "True" as true and "0", "f", "F", "FALSE",
// "false", "False" as false; anything else fails with ErrSyntax. Thread-safe.
base::Result<bool> ParseBool(std::string_view text);

// ParseInteger reads a decimal integer of the kind T: digits only, leading zeros allowed,
// an optional leading "+" or "-" for signed kinds and no sign at all for unsigned ones. The
// error, "parsing "<text>": <reason>", wraps ErrSyntax or ErrRange. Thread-safe.
template <std::integral T>
base::Result<T> ParseInteger(std::string_view text) {
  std::string_view digits = text;
  if constexpr (std::is_signed_v<T>) {
    if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') digits.remove_prefix(1);
  }
  T value{};
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range && ptr == digits.data() + digits.size()) {
    return base::Fail(base::Errorf("parsing \"{}\": {}", text, ErrRange));
  }
  if (ec != std::errc{} || ptr != digits.data() + digits.size() || digits.empty()) {
    return base::Fail(base::Errorf("parsing \"{}\": {}", text, ErrSyntax));
  }
  return value;
}

// ParseFloat32 reads a decimal floating-point number (optional sign, digits with an optional
// point, optional exponent; "inf", "infinity" and "nan" in any case) and gives the nearest
// single-precision value. Numbers beyond the single-precision range fail with ErrRange, numbers
// too small for it read as zero. Thread-safe.
base::Result<float> ParseFloat32(std::string_view text);
// ParseFloat64 is ParseFloat32 for double precision. Thread-safe.
base::Result<double> ParseFloat64(std::string_view text);

}  // namespace dynamic
