#include "components/chain_monitoring/names.h"

#include <algorithm>

namespace chain_monitoring {

namespace {

// Allowed covers the whole set; white space and every byte of a non-ASCII character fall
// outside it, so a byte-wise scan finds the same runs as a character-wise one.
bool Allowed(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

}  // namespace

bool ContainsInvalidCharacters(std::string_view text) {
  return !std::all_of(text.begin(), text.end(), Allowed);
}

bool IsValidName(std::string_view name) {
  return !name.empty() && !ContainsInvalidCharacters(name);
}

std::string ReplaceInvalidCharacters(std::string_view text, std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  bool in_run = false;
  for (char c : text) {
    if (Allowed(c)) {
      out.push_back(c);
      in_run = false;
    } else if (!in_run) {
      out.append(replacement);
      in_run = true;
    }
  }
  return out;
}

}  // namespace chain_monitoring
