/*
 * Converts between text such as "1m30s" and a count of nanoseconds. Parsing takes one number and
 * unit per pass, scales it and adds it to an unsigned total that is kept within the int64_t
 * maximum; the sign is applied last. Formatting works from the rightmost character to the leftmost
 * into a reversed string that is flipped at the end, so the append helpers have to be called in
 * that order.
 */
#include "components/base/duration.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace base {

namespace {

Error InvalidDuration(std::string_view text) {
  return Error::New(fmt::format("invalid duration \"{}\"", text));
}

// UnitNanos gives the length of a unit in nanoseconds, or 0 for an unknown unit.
uint64_t UnitNanos(std::string_view unit) {
  if (unit == "ns") return 1;
  // The micro prefix has two look-alike code points, U+00B5 and U+03BC, and both are accepted.
  if (unit == "us" || unit == "\u00b5s" || unit == "\u03bcs") return 1'000;
  if (unit == "ms") return 1'000'000;
  if (unit == "s") return 1'000'000'000;
  if (unit == "m") return 60'000'000'000;
  if (unit == "h") return 3'600'000'000'000;
  return 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// AppendFraction writes the digits of v below 10^prec (without trailing zeros, after a
// point) to the reversed output and gives v / 10^prec.
uint64_t AppendFraction(std::string& reversed, uint64_t v, int prec) {
  // Stays false over trailing zeros. With v = 1500 and prec = 3 the two zeros are skipped, '5' and
  // '.' are written and 1 is returned.
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    auto digit = static_cast<char>(v % 10);
    print = print || digit != 0;
    if (print) reversed.push_back(static_cast<char>('0' + digit));
    v /= 10;
  }
  if (print) reversed.push_back('.');
  return v;
}

void AppendInt(std::string& reversed, uint64_t v) {
  // The body runs at least once, so zero prints as "0", as "1m0s" needs.
  do {
    reversed.push_back(static_cast<char>('0' + v % 10));
    v /= 10;
  } while (v > 0);
}

}  // namespace

Result<Duration> ParseDuration(std::string_view text) {
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return Duration{0};
  if (s.empty()) return Fail(InvalidDuration(text));
  // Both signs share this limit, so negating the total at the end cannot overflow.
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || IsDigit(s[0]))) return Fail(InvalidDuration(text));
    uint64_t whole = 0;
    size_t i = 0;
    bool overflow = false;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
      // Tests whether whole * 10 + digit would pass kMax without computing it. After an overflow
      // the loop only skips the remaining digits.
      if (whole > (kMax - static_cast<uint64_t>(s[i] - '0')) / 10) overflow = true;
      if (!overflow) whole = whole * 10 + static_cast<uint64_t>(s[i] - '0');
    }
    if (overflow) return Fail(InvalidDuration(text));
    bool had_digits = i > 0;
    uint64_t frac = 0;
    double frac_scale = 1;
    if (i < s.size() && s[i] == '.') {
      ++i;
      size_t start = i;
      for (; i < s.size() && IsDigit(s[i]); ++i) {
        if (frac <= (kMax - 9) / 10) {  // further digits cannot change the nanoseconds
          frac = frac * 10 + static_cast<uint64_t>(s[i] - '0');
          frac_scale *= 10;
        }
      }
      had_digits = had_digits || i > start;
    }
    if (!had_digits) return Fail(InvalidDuration(text));
    // The unit runs up to the next digit or point, so "1m 30s" yields the unit "m " with its
    // space, which is unknown.
    size_t unit_end = i;
    while (unit_end < s.size() && s[unit_end] != '.' && !IsDigit(s[unit_end])) ++unit_end;
    if (unit_end == i)
      return Fail(Error::New(fmt::format("missing unit in duration \"{}\"", text)));
    std::string_view unit = s.substr(i, unit_end - i);
    uint64_t scale = UnitNanos(unit);
    if (scale == 0) {
      return Fail(Error::New(fmt::format("unknown unit \"{}\" in duration \"{}\"", unit, text)));
    }
    // Dividing the limit keeps the product below in range; for hours the largest whole number is
    // 2562047.
    if (whole > kMax / scale) return Fail(InvalidDuration(text));
    uint64_t value = whole * scale;
    if (frac > 0) {
      // For ".5s" this is 5 * (1e9 / 10) = 500000000; anything below a nanosecond is cut off.
      value += static_cast<uint64_t>(static_cast<double>(frac) *
                                     (static_cast<double>(scale) / frac_scale));
      if (value > kMax) return Fail(InvalidDuration(text));
    }
    // Both operands are at most kMax, so the sum fits in uint64_t and can be checked afterwards.
    total += value;
    if (total > kMax) return Fail(InvalidDuration(text));
    s.remove_prefix(unit_end);
  }
  auto signed_total = static_cast<int64_t>(total);
  return Duration{neg ? -signed_total : signed_total};
}

std::string FormatDuration(Duration d) {
  int64_t count = d.count();
  bool neg = count < 0;
  // Unsigned subtraction gives the magnitude even for the smallest int64_t, whose negation would
  // not fit.
  uint64_t u = neg ? uint64_t{0} - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  std::string reversed;
  // Below one second a single unit is used, and prec is its number of decimal places: 1500000 ns
  // takes prec 6 and prints "1.5ms".
  if (u < 1'000'000'000) {
    if (u == 0) return "0s";
    int prec = 0;
    reversed.push_back('s');
    if (u < 1'000) {
      reversed.push_back('n');
    } else if (u < 1'000'000) {
      prec = 3;
      reversed += "\xb5\xc2";  // "µ", reversed byte by byte
    } else {
      prec = 6;
      reversed.push_back('m');
    }
    u = AppendFraction(reversed, u, prec);
    AppendInt(reversed, u);
  } else {
    reversed.push_back('s');
    // Leaves whole seconds in u. For 90 s, 30 is written, then u becomes 1 and gives the minutes:
    // "1m30s".
    u = AppendFraction(reversed, u, 9);
    AppendInt(reversed, u % 60);
    u /= 60;
    if (u > 0) {
      reversed.push_back('m');
      AppendInt(reversed, u % 60);
      u /= 60;
      if (u > 0) {
        reversed.push_back('h');
        AppendInt(reversed, u);
      }
    }
  }
  if (neg) reversed.push_back('-');
  std::reverse(reversed.begin(), reversed.end());
  return reversed;
}

}  // namespace base
