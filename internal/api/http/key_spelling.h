// Matching the keys of a body to the fields of a document, whatever their letter case.
#pragma once

#include <string>
#include <string_view>

namespace api_http {

// EqualFold tells whether text equals the ASCII name without regard to letter case, also
// counting the two non-ASCII letters that fold to ASCII ones (U+017F as "s", U+212A as "k").
bool EqualFold(std::string_view text, std::string_view name);

// KeySpelling remembers under which spelling of its key (EqualFold) a field's value came, so
// far as it decides between spellings: the exact key counts, else the one that sorts first by
// its bytes, and of one spelling given twice the last. Not thread-safe.
class KeySpelling {
 public:
  // Take tells whether a value under the key k, a spelling of the field name, counts rather than
  // the one taken before, if any; if it does, k becomes the spelling.
  bool Take(std::string_view k, std::string_view name);
  // Taken tells whether a value was taken since the last Clear.
  bool Taken() const { return taken_; }
  // Clear forgets the spelling; the room of a long one is used again.
  void Clear() { taken_ = false; }

 private:
  bool taken_ = false;
  bool exact_ = false;  // the field's own key
  std::string text_;    // the key when not exact
};

}  // namespace api_http
