/*
 * Turns one parsed scalar into a string, 64-bit integer or time through an untyped pointer, which
 * must point at exactly the type the setter casts to; a setter that returns an error text has left
 * the target untouched.
 */
#include "internal/api/http/document_place.h"

#include <fmt/format.h>

#include <limits>
#include <nlohmann/json.hpp>

namespace api_http {

std::string_view Scalar::TypeName() const {
  switch (type) {
    case Type::kNull:
      return "null";
    case Type::kBoolean:
      return "boolean";
    case Type::kInteger:
    case Type::kUnsigned:
    case Type::kFloat:
      return "number";
    case Type::kText:
      return "string";
  }
  // Reached only when type holds none of the enumerators; without it the function would end
  // without a value.
  return "null";
}

std::string Expected(std::string_view want, std::string_view got) {
  return fmt::format("expected {}, got {}", want, got);
}

std::string SetText(void* out, const Scalar& v) {
  if (v.type != Scalar::Type::kText) return Expected("a string", v.TypeName());
  // A copy, not a move: the parser keeps its buffer for the tokens that follow.
  static_cast<std::string*>(out)->assign(*v.text);
  return {};
}

std::string SetInteger(void* out, const Scalar& v) {
  auto& value = *static_cast<int64_t*>(out);
  switch (v.type) {
    case Scalar::Type::kInteger:
      value = v.integer;
      return {};
    case Scalar::Type::kUnsigned:
      // Compared as unsigned before the cast below: 9223372036854775807 passes, while
      // 9223372036854775808 is refused instead of turning negative.
      if (v.unsigned_integer > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return fmt::format("number {} is out of the range of a 64-bit integer", v.unsigned_integer);
      }
      value = static_cast<int64_t>(v.unsigned_integer);
      return {};
    case Scalar::Type::kFloat:
      // Written as the JSON library writes a number: 1.0, 1e+20.
      return fmt::format("number {} is not a 64-bit integer", nlohmann::json(v.floating).dump());
    // Texts are not converted, even when they hold digits: "5" in quotes gives "expected an
    // integer, got string".
    default:
      return Expected("an integer", v.TypeName());
  }
}

std::string SetTime(void* out, const Scalar& v) {
  if (v.type != Scalar::Type::kText) return Expected("a time string", v.TypeName());
  auto parsed = ParseTime(*v.text);
  if (!parsed) return parsed.error().Text();
  *static_cast<Time*>(out) = *parsed;
  return {};
}

}  // namespace api_http
