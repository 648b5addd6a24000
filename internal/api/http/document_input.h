// DocumentInput: the bytes of a body as the JSON parser reads them, with the bounds a body's
// tokens must keep.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

#include "internal/api/http/utf8_replacing_reader.h"

namespace api_http {

// DocumentInput is an input iterator over a body read as well-formed UTF-8 (Utf8ReplacingReader)
// that also watches its tokens as the parser reads them:
//   - a text or another token (number, literal) longer than the limit, counted as the parser
//     gets it (an ill-formed byte as the three bytes of U+FFFD, an escape as written), ends the
//     input there and sets State::too_long. Only what the parser reads counts, so bytes after
//     the first value do not.
//   - a number beyond the range of long double reads as 0 followed by blanks, so that the parse
//     goes on past it, and sets State::overflowed until the reader takes it (TakeOverflow): it
//     is an error only where its value counts.
// It copies nothing of the body. Not thread-safe; copies share their State.
class DocumentInput {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  // State is what the input tells the reader.
  struct State {
    size_t token_limit = 0;
    bool too_long = false;        // a token went over token_limit; the input ended there
    bool overflowed = false;      // the number last read was beyond the range of long double
    std::string_view overflow{};  // its text, as the body has it
    std::string scratch{};        // the text of a number being checked
  };

  DocumentInput() = default;
  DocumentInput(std::string_view text, State* state)
      : in_(Utf8ReplacingReader::begin(text)), end_(Utf8ReplacingReader::end(text)), state_(state) {
    Look();
  }
  // End gives the input past the last byte of text.
  static DocumentInput End(std::string_view text) {
    DocumentInput input;
    input.in_ = input.end_ = Utf8ReplacingReader::end(text);
    return input;
  }

  char operator*() const { return current_; }
  DocumentInput& operator++() {
    ++in_;
    if (pad_ > 0) {
      --pad_;
      current_ = ' ';
      return *this;
    }
    Look();
    return *this;
  }
  DocumentInput operator++(int) {
    DocumentInput before = *this;
    ++*this;
    return before;
  }
  bool operator==(const DocumentInput& other) const { return in_ == other.in_; }

  // TakeOverflow tells whether the number just read was beyond the range of long double, and
  // forgets it.
  static bool TakeOverflow(State& state) {
    const bool overflowed = state.overflowed;
    state.overflowed = false;
    return overflowed;
  }

 private:
  // Look takes the byte that has become current.
  void Look();
  // CheckNumber looks at the number token that begins here and sets up its reading as 0 when
  // it is beyond the range of long double.
  void CheckNumber();
  // Count counts a byte of the current token; past the limit it ends the input.
  void Count() {
    if (++run_ > state_->token_limit) {
      state_->too_long = true;
      in_ = end_;
    }
  }

  Utf8ReplacingReader in_;
  Utf8ReplacingReader end_;
  State* state_ = nullptr;
  char current_ = 0;
  size_t run_ = 0;  // bytes of the current token so far
  size_t pad_ = 0;  // bytes of an overflowing number still to read as blanks
  bool in_string_ = false;
  bool escaped_ = false;   // the byte before was a backslash in a text
  bool in_token_ = false;  // within a token that is not a text
};

}  // namespace api_http
