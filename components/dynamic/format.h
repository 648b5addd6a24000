// Format and TypeName: the plain printed form of a dynamic value, for messages and log lines.
#pragma once

#include <fmt/format.h>

#include <ostream>
#include <string>
#include <string_view>

#include "components/dynamic/value.h"

namespace dynamic {

// Format gives the value's plain default form: null as <nil>, numbers in decimal (floats in
// their shortest form, with an exponent only for very large or small magnitudes), text as it
// is, bytes and lists as their elements separated by single blanks within square brackets, a
// UUID in its canonical 8-4-4-4-12 form and a map as map[key:value ...] in insertion order.
// Thread-safe.
std::string Format(const Value& value);

// TypeName gives the name of the value's kind: "null", "bool", "int8" ... "int64", "uint8" ...
// "uint64", "float32", "float64", "string", "bytes", "uuid", "list" or "map". Thread-safe.
std::string_view TypeName(const Value& value);

// operator<< writes Format(value), so that values print readably in streams and test output.
inline std::ostream& operator<<(std::ostream& out, const Value& value) {
  return out << Format(value);
}

}  // namespace dynamic

template <>
struct fmt::formatter<dynamic::Value> : fmt::formatter<std::string_view> {
  auto format(const dynamic::Value& value, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(dynamic::Format(value), ctx);
  }
};
