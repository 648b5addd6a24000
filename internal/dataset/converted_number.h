// FormatConvertedNumber: the number text of a converted measurement value.
#pragma once

#include <cstdint>
#include <string>

namespace dataset {

// kMaxDecimalPlaces bounds the digits written after the point. A single-precision value's
// exact decimal expansion ends within 149 places, so every digit beyond is a 0; the bound only
// keeps an absurd configured value from exhausting memory.
inline constexpr int64_t kMaxDecimalPlaces = 1000;

// FormatConvertedNumber rounds x to the nearest single-precision value and writes it in plain
// fixed-point notation ("." as point, no exponent or grouping, "-" when negative) with exactly
// decimal_places digits after the point (no point for 0). The digits are the exact decimal
// expansion rounded to that many places, a tie going to the even digit. A negative
// decimal_places, whatever its size, gives the fewest significant digits that read back as the
// same single-precision value, written in fixed-point notation (123456790, not 123456792).
// A negative value that rounds to zero keeps its sign ("-0"). Infinities and not-a-number are
// written "+Inf", "-Inf" and "NaN". Thread-safe.
std::string FormatConvertedNumber(double x, int64_t decimal_places);

}  // namespace dataset
