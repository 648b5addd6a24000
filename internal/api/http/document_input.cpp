#include "internal/api/http/document_input.h"

#include <cmath>
#include <cstdlib>

namespace api_http {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// IsSeparator tells whether c ends a token that is not a text: JSON's structural characters and
// white space.
bool IsSeparator(char c) {
  switch (c) {
    case '{':
    case '}':
    case '[':
    case ']':
    case ',':
    case ':':
    case ' ':
    case '\t':
    case '\n':
    case '\r':
      return true;
    default:
      return false;
  }
}

bool IsNumberByte(char c) {
  return IsDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Digits skips the digits from i; false when there are none.
bool Digits(std::string_view s, size_t& i) {
  const size_t from = i;
  while (i < s.size() && IsDigit(s[i])) ++i;
  return i > from;
}

// IsJSONNumber tells whether s is a number in JSON's grammar, and whether it is a short integer
// that any parser reads within range.
bool IsJSONNumber(std::string_view s, bool& short_integer) {
  size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  const size_t first = i;
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (!Digits(s, i)) {
    return false;
  }
  short_integer = i == s.size() && i - first <= 18;
  if (i < s.size() && s[i] == '.' && !Digits(s, ++i)) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!Digits(s, i)) return false;
  }
  return i == s.size();
}

}  // namespace

void DocumentInput::Look() {
  if (in_ == end_) return;
  const char c = *in_;
  current_ = c;
  if (in_string_) {
    if (escaped_) {
      escaped_ = false;
    } else if (c == '\\') {
      escaped_ = true;
    } else if (c == '"') {
      in_string_ = false;
      run_ = 0;
      return;
    }
    Count();
    return;
  }
  if (c == '"' || IsSeparator(c)) {
    in_string_ = c == '"';
    in_token_ = false;
    run_ = 0;
    return;
  }
  if (!in_token_) {
    in_token_ = true;
    if (c == '-' || IsDigit(c)) {
      CheckNumber();
      if (pad_ > 0) return;
    }
  }
  Count();
}

void DocumentInput::CheckNumber() {
  const std::string_view rest = in_.Rest();
  size_t n = 0;
  while (n < rest.size() && IsNumberByte(rest[n])) ++n;
  const std::string_view number = rest.substr(0, n);
  bool short_integer = false;
  if (n > state_->token_limit || !IsJSONNumber(number, short_integer) || short_integer) return;
  // The parser reads such a number as long double; the same reading tells whether it fits.
  state_->scratch.assign(number);
  if (std::isfinite(std::strtold(state_->scratch.c_str(), nullptr))) return;
  state_->overflowed = true;
  state_->overflow = number;
  current_ = '0';
  pad_ = n - 1;
  in_token_ = false;
  run_ = 0;
}

}  // namespace api_http
