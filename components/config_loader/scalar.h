// Lenient conversions of key-space values into the scalar kinds of a configuration record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "components/base/duration.h"
#include "components/base/error.h"
#include "components/config_loader/value.h"

namespace config_loader {

// ParseIntegerLiteral reads an optionally signed integer literal whose base follows from its
// prefix: "0x" 16, "0o" or a leading 0 8, "0b" 2, otherwise 10; "_" may separate digits.
// Gives the magnitude and the sign; fails on any other text or on a magnitude above 2^64-1.
struct IntegerLiteral {
  bool negative = false;
  uint64_t magnitude = 0;
};
base::Result<IntegerLiteral> ParseIntegerLiteral(std::string_view text);

// ToSigned gives a signed integer within [min, max]: a text as an integer literal (empty is 0),
// a boolean as 1 or 0, a number in range (a fraction is cut off).
base::Result<int64_t> ToSigned(const Value& v, int64_t min, int64_t max);
// ToUnsigned is ToSigned for unsigned members; negative values are errors.
base::Result<uint64_t> ToUnsigned(const Value& v, uint64_t max);
// ToBool gives a boolean: a text among 1 t T TRUE true True 0 f F FALSE false False (empty is
// false), a number as non-zero.
base::Result<bool> ToBool(const Value& v);
// ToText gives a text: a boolean as "1" or "0", a number as its decimal text.
base::Result<std::string> ToText(const Value& v);
// ToDuration gives a duration: a text in the duration syntax, a number as nanoseconds.
base::Result<base::Duration> ToDuration(const Value& v);

}  // namespace config_loader
