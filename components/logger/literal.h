// The literal values of entry lines: numbers and booleans as each entry form writes them.
#pragma once

#include <charconv>
#include <cstddef>
#include <string_view>

#include "components/logger/logger.h"

namespace logger {

// Literal holds a field's number or boolean as a line writes it, in storage of its own: nothing
// is allocated. The JSON form writes a finite double with its shortest digits, in plain notation
// for magnitudes from 1e-6 up to 1e21 and otherwise with an exponent without leading zeros, and
// NaN and infinities, which JSON lacks, as the quoted texts of the text form. The text form
// writes a double in its shortest general form: an exponent below 1e-4 and from 1e6 on
// ("1.5e+06"), plain notation in between; "NaN", "+Inf", "-Inf". Integers are decimal, booleans
// "true" or "false". A text value gives an empty literal. Thread-safe (a value).
class Literal {
 public:
  Literal(const FieldValue& value, bool json);
  std::string_view View() const { return {text_, size_}; }

 private:
  void Append(std::string_view s);
  void Chars(double x, std::chars_format form);
  void JSONNumber(double x);
  void TextNumber(double x);

  char text_[64];  // the longest double in either notation takes 24 bytes
  size_t size_ = 0;
};

}  // namespace logger
