#include "components/dynamic/parse.h"

#include <array>
#include <cmath>

namespace dynamic {

namespace {

// WithoutPlus drops one leading "+", which std::from_chars does not accept, unless a second
// sign follows it.
std::string_view WithoutPlus(std::string_view text) {
  if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') {
    text.remove_prefix(1);
  }
  return text;
}

// Underflows tells whether a number that std::from_chars refused as out of range is merely too
// small (it then reads as zero) rather than too large.
bool Underflows(std::string_view text) {
  long double wide = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), wide);
  if (ec == std::errc{}) return std::fabs(wide) < 1;
  // Beyond even the widest type: the sign of the exponent decides.
  size_t e = text.find_first_of("eE");
  return e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
}

template <typename F>
base::Result<F> ParseFloat(std::string_view text) {
  std::string_view number = WithoutPlus(text);
  F value{};
  auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  bool whole = ptr == number.data() + number.size() && !number.empty();
  if (ec == std::errc::result_out_of_range && whole) {
    if (Underflows(number)) return number.front() == '-' ? -F{0} : F{0};
    return base::Fail(base::Errorf("parsing \"{}\": {}", text, ErrRange));
  }
  if (ec != std::errc{} || !whole) {
    return base::Fail(base::Errorf("parsing \"{}\": {}", text, ErrSyntax));
  }
  return value;
}

}  // namespace

base::Result<bool> ParseBool(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kTrue{"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse{"0", "f", "F", "FALSE", "false", "False"};
  for (std::string_view word : kTrue) {
    if (text == word) return true;
  }
  for (std::string_view word : kFalse) {
    if (text == word) return false;
  }
  return base::Fail(base::Errorf("parsing \"{}\": {}", text, ErrSyntax));
}

base::Result<float> ParseFloat32(std::string_view text) { return ParseFloat<float>(text); }

base::Result<double> ParseFloat64(std::string_view text) { return ParseFloat<double>(text); }

}  // namespace dynamic
