/*
 * Converts one key-space value into an integer, boolean, text or duration, or gives an error
 * describing the value. Each conversion branches on the kind of the value; lists and maps match no
 * branch and end in CannotConvert. Integer texts go through ParseIntegerLiteral, which keeps the
 * sign apart from an unsigned magnitude so that ToSigned and ToUnsigned can apply their own bounds
 * before narrowing. ToDuration reuses ToSigned over the full 64-bit range for everything but
 * texts.
 */
#include "components/config_loader/scalar.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace config_loader {

namespace {

// Letters count on past the digits whatever the base, so 'f' is 15 and 'g' is 16, and the caller
// refuses a value that reaches its base. The 99 lies above every base used here, so other
// characters fail the same check.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

base::Error CannotConvert(const Value& v, std::string_view into) {
  if (v.IsText()) {
    return base::Error::New(fmt::format("cannot parse \"{}\" as {}", v.AsText(), into));
  }
  return base::Error::New(fmt::format("cannot convert a {} value into {}", v.KindName(), into));
}

// truncated gives a finite floating-point number cut to its integral part, if it lies within
// [min, max].
bool TruncatedInRange(double f, double min, double max) {
  // The fraction is cut off before the comparison, so 255.9 passes a maximum of 255 and -0.5
  // passes a minimum of 0.
  return std::isfinite(f) && std::trunc(f) >= min && std::trunc(f) <= max;
}

}  // namespace

base::Result<IntegerLiteral> ParseIntegerLiteral(std::string_view text) {
  auto bad = [&] {
    return base::Fail(base::Error::New(fmt::format("invalid integer \"{}\"", text)));
  };
  IntegerLiteral out;
  std::string_view s = text;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    out.negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return bad();
  uint64_t base = 10;
  bool prefixed = false;  // a base prefix counts as a digit for the placement of "_"
  if (s.size() >= 2 && s[0] == '0') {
    // Setting bit 0x20 turns an upper-case letter into lower case, so "0X" works like "0x".
    char p = static_cast<char>(s[1] | 0x20);
    if (p == 'x' || p == 'o' || p == 'b') {
      base = p == 'x' ? 16 : (p == 'o' ? 8 : 2);
      s.remove_prefix(2);
      prefixed = true;
    } else {
      // The leading 0 stays in place as an ordinary octal digit: "017" gives 15 and "08" fails on
      // the 8. A lone "0" is too short to get here and is read as decimal.
      base = 8;
    }
  }
  // Starting with true after a base prefix allows "0x_FF", while "_1" is refused.
  bool last_was_digit = prefixed;
  bool any_digit = false;
  for (char c : s) {
    if (c == '_') {
      if (!last_was_digit) return bad();
      last_was_digit = false;
      continue;
    }
    auto d = static_cast<uint64_t>(DigitValue(c));
    if (d >= base) return bad();
    // Checks the next step by division, because the product itself could wrap. In base 10 a
    // magnitude of 1844674407370955161 still takes the digit 5, which gives 2^64-1, but not 6.
    if (out.magnitude > (std::numeric_limits<uint64_t>::max() - d) / base) return bad();
    out.magnitude = out.magnitude * base + d;
    last_was_digit = true;
    any_digit = true;
  }
  // Refuses a trailing "_" as in "1_", and a bare prefix such as "0x", for which last_was_digit is
  // still true from the start.
  if (!last_was_digit || (!any_digit && prefixed)) return bad();
  return out;
}

base::Result<int64_t> ToSigned(const Value& v, int64_t min, int64_t max) {
  auto out_of_range = [&](const std::string& shown) {
    return base::Fail(
        base::Error::New(fmt::format("value {} is out of range [{}, {}]", shown, min, max)));
  };
  if (v.IsBool()) return v.AsBool() ? 1 : 0;
  if (v.IsInt()) {
    if (v.AsInt() < min || v.AsInt() > max) return out_of_range(std::to_string(v.AsInt()));
    return v.AsInt();
  }
  if (v.IsUint()) {
    // The cast needs a max of at least 0, since a negative one would become a huge bound.
    if (v.AsUint() > static_cast<uint64_t>(max)) return out_of_range(std::to_string(v.AsUint()));
    return static_cast<int64_t>(v.AsUint());
  }
  if (v.IsFloat()) {
    // The upper bound as a double may round up past max; compare strictly below 2^63.
    double upper = static_cast<double>(max);
    if (!TruncatedInRange(v.AsFloat(), static_cast<double>(min), upper) ||
        std::trunc(v.AsFloat()) >= 9223372036854775808.0) {
      return out_of_range(fmt::format("{}", v.AsFloat()));
    }
    return static_cast<int64_t>(std::trunc(v.AsFloat()));
  }
  if (!v.IsText()) return base::Fail(CannotConvert(v, "an integer"));
  // Handled ahead of the literal parser, which fails on an empty text.
  if (v.AsText().empty()) return 0;
  auto lit = ParseIntegerLiteral(v.AsText());
  if (!lit) return base::Fail(CannotConvert(v, "an integer"));
  // For a min of -32768 the limit below is 32767 + 1 = 32768, so "-32768" passes and "-32769" does
  // not. With a min of 0 or more only a negative zero passes.
  if (lit->negative) {
    // -min may not be representable; compare magnitudes as unsigned.
    uint64_t limit = min < 0 ? static_cast<uint64_t>(-(min + 1)) + 1 : 0;
    if (lit->magnitude > limit) return out_of_range(v.AsText());
    // Negates without forming +2^63, which int64_t cannot hold: a magnitude of 2^63 becomes
    // -(2^63-1) - 1. Zero is split off because magnitude - 1 would wrap.
    return lit->magnitude == 0 ? 0 : -static_cast<int64_t>(lit->magnitude - 1) - 1;
  }
  if (lit->magnitude > static_cast<uint64_t>(max)) return out_of_range(v.AsText());
  return static_cast<int64_t>(lit->magnitude);
}

base::Result<uint64_t> ToUnsigned(const Value& v, uint64_t max) {
  auto out_of_range = [&](const std::string& shown) {
    return base::Fail(
        base::Error::New(fmt::format("value {} is out of range [0, {}]", shown, max)));
  };
  if (v.IsBool()) return v.AsBool() ? 1u : 0u;
  if (v.IsInt()) {
    // The sign is tested first, because the cast would turn -1 into 2^64-1.
    if (v.AsInt() < 0 || static_cast<uint64_t>(v.AsInt()) > max) {
      return out_of_range(std::to_string(v.AsInt()));
    }
    return static_cast<uint64_t>(v.AsInt());
  }
  if (v.IsUint()) {
    if (v.AsUint() > max) return out_of_range(std::to_string(v.AsUint()));
    return v.AsUint();
  }
  if (v.IsFloat()) {
    // For the largest max the bound rounds up to 2^64 as a double. The second comparison keeps
    // 2^64 itself away from the cast below, which would be undefined for it.
    if (!TruncatedInRange(v.AsFloat(), 0, static_cast<double>(max)) ||
        std::trunc(v.AsFloat()) >= 18446744073709551616.0) {
      return out_of_range(fmt::format("{}", v.AsFloat()));
    }
    return static_cast<uint64_t>(std::trunc(v.AsFloat()));
  }
  if (!v.IsText()) return base::Fail(CannotConvert(v, "an unsigned integer"));
  if (v.AsText().empty()) return 0u;
  auto lit = ParseIntegerLiteral(v.AsText());
  if (!lit) return base::Fail(CannotConvert(v, "an unsigned integer"));
  // Lets "-0" through as 0 and refuses other negative literals before their sign is lost in the
  // return value.
  if (lit->negative && lit->magnitude != 0) return out_of_range(v.AsText());
  if (lit->magnitude > max) return out_of_range(v.AsText());
  return lit->magnitude;
}

base::Result<bool> ToBool(const Value& v) {
  if (v.IsBool()) return v.AsBool();
  if (v.IsInt()) return v.AsInt() != 0;
  if (v.IsUint()) return v.AsUint() != 0;
  if (v.IsFloat()) return v.AsFloat() != 0;
  if (!v.IsText()) return base::Fail(CannotConvert(v, "a boolean"));
  const std::string& t = v.AsText();
  if (t.empty()) return false;
  for (std::string_view yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (t == yes) return true;
  }
  for (std::string_view no : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (t == no) return false;
  }
  return base::Fail(CannotConvert(v, "a boolean"));
}

base::Result<std::string> ToText(const Value& v) {
  if (v.IsText()) return v.AsText();
  if (v.IsBool()) return std::string(v.AsBool() ? "1" : "0");
  if (v.IsInt()) return std::to_string(v.AsInt());
  if (v.IsUint()) return std::to_string(v.AsUint());
  if (v.IsFloat()) {
    // The shortest text that reads back as the same number, without an exponent.
    char buf[512];
    // Fixed notation grows with the exponent: 1e300 takes 301 characters, which the buffer has
    // room for.
    auto res = std::to_chars(buf, buf + sizeof buf, v.AsFloat(), std::chars_format::fixed);
    if (res.ec != std::errc()) return base::Fail(CannotConvert(v, "a string"));
    return std::string(buf, res.ptr);
  }
  return base::Fail(CannotConvert(v, "a string"));
}

base::Result<base::Duration> ToDuration(const Value& v) {
  // A text is settled here and does not reach the number path, so "5" is not taken as 5
  // nanoseconds.
  if (v.IsText()) {
    auto d = base::ParseDuration(v.AsText());
    if (!d) return base::Fail(CannotConvert(v, "a duration"));
    return *d;
  }
  // ToSigned would refuse these kinds as well, but its error would speak of an integer instead of
  // a duration.
  if (!v.IsBool() && !v.IsInt() && !v.IsUint() && !v.IsFloat()) {
    return base::Fail(CannotConvert(v, "a duration"));
  }
  auto ns = ToSigned(v, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
  if (!ns) return base::Fail(ns.error());
  return base::Duration{*ns};
}

}  // namespace config_loader
