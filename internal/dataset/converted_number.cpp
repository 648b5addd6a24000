#include "internal/dataset/converted_number.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace dataset {

namespace {

// ToFloat32 rounds to the nearest single-precision value; magnitudes from the midpoint between
// the largest float and 2^128 upwards become infinite, as under round-to-nearest-even.
float ToFloat32(double x) {
  constexpr double kOverflow = 0x1.ffffffp127;
  if (std::isfinite(x) && std::fabs(x) >= kOverflow) {
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    return x > 0 ? kInfinity : -kInfinity;
  }
  return static_cast<float>(x);
}

// ShortestFixed writes the fewest significant digits that read back as the value, in fixed-point
// notation: the shortest scientific form, with its exponent spelt out as zeros. A fixed-point
// form of its own would keep every binary digit of a large value (123456792 where 123456790
// reads back the same).
std::string ShortestFixed(float value) {
  char buffer[64];
  std::to_chars_result written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<size_t>(written.ptr - buffer));
  const size_t e = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, e);
  int exponent = 0;
  std::from_chars(scientific.data() + e + 1 + (scientific[e + 1] == '+' ? 1 : 0),
                  scientific.data() + scientific.size(), exponent);
  std::string out;
  if (!mantissa.empty() && mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  const int whole = exponent + 1;  // digits before the point
  const int count = static_cast<int>(digits.size());
  if (whole <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-whole), '0');
    out += digits;
  } else if (whole >= count) {
    out += digits;
    out.append(static_cast<size_t>(whole - count), '0');
  } else {
    out.append(digits, 0, static_cast<size_t>(whole));
    out += '.';
    out.append(digits, static_cast<size_t>(whole));
  }
  return out;
}

}  // namespace

std::string FormatConvertedNumber(double x, int64_t decimal_places) {
  const float value = ToFloat32(x);
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  if (decimal_places < 0) return ShortestFixed(value);
  // Clamped while still 64 bits wide: a narrowing first would cut, say, -4294967295 to 1.
  const int places = static_cast<int>(std::min(decimal_places, kMaxDecimalPlaces));
  // Sign, 39 integer digits, the point and the fraction. The usual few places are written on
  // the stack, so that a short text takes no allocation beyond the string's own buffer.
  const size_t size = 64 + static_cast<size_t>(places);
  std::array<char, 128> small;
  std::string large;
  char* first = small.data();
  if (size > small.size()) {
    large.resize(size);
    first = large.data();
  }
  std::to_chars_result written =
      std::to_chars(first, first + size, value, std::chars_format::fixed, places);
  return std::string(first, written.ptr);
}

}  // namespace dataset
