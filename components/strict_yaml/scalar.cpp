/*
 * Classifies scalar text by its spelling and converts it to numbers. Hand-written scans check the
 * syntax first, and only text that passes them reaches the digit loop or the C library, so the
 * extra spellings that strtod and strtof accept, such as a bare inf, are refused. ParseInt keeps
 * sign and magnitude apart; ParseInt64 narrows its result, and the float readers use it just for
 * 0x and 0o integers. No state is kept between calls.
 */
#include "components/strict_yaml/scalar.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace strict_yaml {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// 99 is above both bases in use, so the caller's single comparison with the base also refuses
// characters that are no digit at all.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

bool OneOf(std::string_view text, std::initializer_list<std::string_view> spellings) {
  for (std::string_view s : spellings) {
    if (text == s) return true;
  }
  return false;
}

bool IsNullSpelling(std::string_view t) {
  return t.empty() || OneOf(t, {"~", "null", "Null", "NULL"});
}
bool IsBoolSpelling(std::string_view t) {
  return OneOf(t, {"true", "True", "TRUE", "false", "False", "FALSE"});
}

// Special gives +1 or -1 for an infinity spelling, 0 for a not-a-number spelling, and nothing
// for any other text.
std::optional<int> Special(std::string_view t) {
  if (OneOf(t, {".nan", ".NaN", ".NAN"})) return 0;
  int sign = 1;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    sign = t[0] == '-' ? -1 : 1;
    t.remove_prefix(1);
  }
  // After a sign only the infinity spellings are left to match, so "+.nan" is not a special value.
  if (OneOf(t, {".inf", ".Inf", ".INF"})) return sign;
  return std::nullopt;
}

// IsDecimalSyntax: [-+]? ( "." [0-9]+ | [0-9]+ ( "." [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool IsDecimalSyntax(std::string_view s) {
  size_t i = 0;
  auto digits = [&] {
    size_t start = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    return i - start;
  };
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  size_t whole = digits();
  size_t fraction = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    fraction = digits();
  }
  // Digits on one side of the point are enough, as in "5." or ".5"; a lone "." is refused here.
  if (whole == 0 && fraction == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    if (digits() == 0) return false;
  }
  // Leftover text means that this is no number: "1.2.3" stops at index 3 of 5.
  return i == s.size();
}

base::Error ParseError(std::string_view text, std::string_view what) {
  return base::Errorf("parsing \"{}\": {}", text, what);
}

}  // namespace

bool IsIntSyntax(std::string_view t) {
  // The size test leaves a bare "0x" to the decimal loop, which refuses it at the x. "-0x1" ends
  // there too, because the prefix must come first.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'o')) {
    const int base = t[1] == 'x' ? 16 : 8;
    for (char c : t.substr(2)) {
      if (DigitValue(c) >= base) return false;
    }
    return true;
  }
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.remove_prefix(1);
  if (t.empty()) return false;
  for (char c : t) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

bool IsFloatSyntax(std::string_view t) { return Special(t).has_value() || IsDecimalSyntax(t); }

ScalarKind Resolve(const Node& node) {
  switch (node.kind) {
    case Kind::kNull:
      return ScalarKind::kNull;
    case Kind::kSequence:
    case Kind::kMapping:
      return ScalarKind::kCollection;
    case Kind::kScalar:
      break;
  }
  const std::string& t = node.text;
  switch (node.tag) {
    case Tag::kPlain:
      break;
    case Tag::kInt:
      return ScalarKind::kInt;
    case Tag::kFloat:
      return ScalarKind::kFloat;
    case Tag::kBool:
      return ScalarKind::kBool;
    case Tag::kNull:
      return ScalarKind::kNull;
    default:
      return ScalarKind::kText;
  }
  if (IsNullSpelling(t)) return ScalarKind::kNull;
  if (IsBoolSpelling(t)) return ScalarKind::kBool;
  // Int has to be tried before float, since IsDecimalSyntax accepts "12" as well.
  if (IsIntSyntax(t)) return ScalarKind::kInt;
  if (IsFloatSyntax(t)) return ScalarKind::kFloat;
  return ScalarKind::kText;
}

base::Result<IntegerValue> ParseInt(std::string_view text) {
  if (!IsIntSyntax(text)) return base::Fail(ParseError(text, "invalid syntax"));
  IntegerValue out;
  std::string_view digits = text;
  uint64_t base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'o')) {
    base = digits[1] == 'x' ? 16 : 8;
    digits.remove_prefix(2);
  } else if (digits[0] == '-' || digits[0] == '+') {
    out.negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  for (char c : digits) {
    const auto d = static_cast<uint64_t>(DigitValue(c));
    // Tests before multiplying, because unsigned arithmetic would wrap unnoticed. In base 10 with
    // 1844674407370955161 read so far, a next digit 5 gives exactly the 64-bit maximum and passes;
    // for 6 the quotient drops to 1844674407370955160 and the value is refused.
    if (out.magnitude > (std::numeric_limits<uint64_t>::max() - d) / base) {
      return base::Fail(ParseError(text, "value out of range"));
    }
    out.magnitude = out.magnitude * base + d;
  }
  return out;
}

base::Result<int64_t> ParseInt64(std::string_view text) {
  base::Result<IntegerValue> v = ParseInt(text);
  if (!v) return base::Fail(v.error());
  constexpr uint64_t kMax = std::numeric_limits<int64_t>::max();
  if (!v->negative) {
    if (v->magnitude > kMax) return base::Fail(ParseError(text, "value out of range"));
    return static_cast<int64_t>(v->magnitude);
  }
  // The negative side reaches one further than the positive one, to magnitude 9223372036854775808.
  if (v->magnitude > kMax + 1) return base::Fail(ParseError(text, "value out of range"));
  if (v->magnitude == 0) return int64_t{0};
  // Subtracting 1 first keeps the cast within int64_t: magnitude 9223372036854775808 becomes
  // -9223372036854775807 - 1, the smallest value.
  return -static_cast<int64_t>(v->magnitude - 1) - 1;
}

base::Result<double> ParseFloat64(std::string_view text) {
  if (std::optional<int> s = Special(text)) {
    if (*s == 0) return std::numeric_limits<double>::quiet_NaN();
    return *s * std::numeric_limits<double>::infinity();
  }
  // Decimal integers match both checks and go on to strtod, so they are not held to 64 bits as the
  // prefixed ones are.
  if (IsIntSyntax(text) && !IsDecimalSyntax(text)) {  // 0x and 0o integers
    base::Result<IntegerValue> v = ParseInt(text);
    if (!v) return base::Fail(v.error());
    return static_cast<double>(v->magnitude);
  }
  if (!IsDecimalSyntax(text)) return base::Fail(ParseError(text, "invalid syntax"));
  // strtod reads up to a terminating NUL, which a string_view does not promise.
  const std::string copy(text);
  const double value = std::strtod(copy.c_str(), nullptr);
  // The infinity spellings have returned above, so an infinity here means overflow. A number too
  // small for the type is no error and comes back as zero or close to it.
  if (std::isinf(value)) return base::Fail(ParseError(text, "value out of range"));
  return value;
}

base::Result<float> ParseFloat32(std::string_view text) {
  if (std::optional<int> s = Special(text)) {
    if (*s == 0) return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float>(*s) * std::numeric_limits<float>::infinity();
  }
  if (IsIntSyntax(text) && !IsDecimalSyntax(text)) {
    base::Result<IntegerValue> v = ParseInt(text);
    if (!v) return base::Fail(v.error());
    return static_cast<float>(v->magnitude);
  }
  if (!IsDecimalSyntax(text)) return base::Fail(ParseError(text, "invalid syntax"));
  // Read straight into single precision: one rounding, and the range is the float's.
  const std::string copy(text);
  const float value = std::strtof(copy.c_str(), nullptr);
  if (std::isinf(value)) return base::Fail(ParseError(text, "value out of range"));
  return value;
}

}  // namespace strict_yaml
