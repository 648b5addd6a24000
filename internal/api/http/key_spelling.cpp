#include "internal/api/http/key_spelling.h"

namespace api_http {

namespace {

// Lower folds an ASCII capital letter, as std::tolower does in the "C" locale that the service
// runs in, without a call into the locale for every byte of every key.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool EqualFold(std::string_view text, std::string_view name) {
  size_t i = 0;
  for (char want : name) {
    if (i >= text.size()) return false;
    const char folded = Lower(want);
    if (text.substr(i, 2) == "\xC5\xBF" && folded == 's') {  // LATIN SMALL LETTER LONG S
      i += 2;
    } else if (text.substr(i, 3) == "\xE2\x84\xAA" && folded == 'k') {  // KELVIN SIGN
      i += 3;
    } else if (Lower(text[i]) == folded) {
      ++i;
    } else {
      return false;
    }
  }
  return i == text.size();
}

bool KeySpelling::Take(std::string_view k, std::string_view name) {
  const bool exact = k == name;
  if (taken_ && !exact && (exact_ || k > text_)) return false;
  taken_ = true;
  exact_ = exact;
  if (!exact) text_.assign(k);  // reuses its room: no allocation per spelling however many come
  return true;
}

}  // namespace api_http
