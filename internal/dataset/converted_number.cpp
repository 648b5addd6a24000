#include "internal/dataset/converted_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace dataset {

namespace {

// toFloat32 rounds to the nearest single-precision value; magnitudes from the midpoint between
// the largest float and 2^128 upwards become infinite, as under round-to-nearest-even.
float toFloat32(double x) {
  constexpr double kOverflow = 0x1.ffffffp127;
  if (std::isfinite(x) && std::fabs(x) >= kOverflow) {
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    return x > 0 ? kInfinity : -kInfinity;
  }
  return static_cast<float>(x);
}

}  // namespace

std::string FormatConvertedNumber(double x, int64_t decimal_places) {
  const float value = toFloat32(x);
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  const int places = static_cast<int>(std::min(decimal_places, kMaxDecimalPlaces));
  // Sign, 39 integer digits, the point and the fraction.
  std::string text(64 + static_cast<size_t>(std::max(places, 0)), '\0');
  std::to_chars_result written =
      places < 0
          ? std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed)
          : std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed,
                          places);
  text.resize(static_cast<size_t>(written.ptr - text.data()));
  return text;
}

}  // namespace dataset
