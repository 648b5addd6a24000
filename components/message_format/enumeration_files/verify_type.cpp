#include "components/message_format/enumeration_files/verify_type.h"

#include <cstdlib>
#include <type_traits>

#include "components/dynamic/format.h"
#include "components/dynamic/parse.h"
#include "components/logger/logger.h"
#include "components/message_format/enumeration_files/field_types.h"

namespace enumeration_files {

namespace {

// AssertOrErr passes a value of exactly the kind T (no widening or narrowing between integer
// kinds) and null; any other value is an error naming the field, its type, the value and T.
template <typename T>
base::Result<dynamic::Value> AssertOrErr(const Field& field, const dynamic::Value& value,
                                         std::string_view expected) {
  if (value.IsNull() || value.Holds<T>()) return value;
  return base::Fail(base::Errorf(
      "field '{}' of AMQP type '{}': value {} of kind {} is not of the expected kind {}",
      field.name, field.type, value, dynamic::TypeName(value), expected));
}

void LogUnsupported(const Field& field, const dynamic::Value& value) {
  logger::Error(
      fmt::format("AMQP type '{}' in field '{}' is currently unsupported, returning "
                  "value {} without casting",
                  field.type, field.name, value));
}

template <typename T>
base::Result<dynamic::Value> ParseNumber(const std::string& text, std::string_view kind) {
  base::Result<T> number;
  if constexpr (std::is_same_v<T, float>) {
    number = dynamic::ParseFloat32(text);
  } else if constexpr (std::is_same_v<T, double>) {
    number = dynamic::ParseFloat64(text);
  } else if constexpr (std::is_same_v<T, bool>) {
    number = dynamic::ParseBool(text);
  } else {
    number = dynamic::ParseInteger<T>(text);
  }
  if (!number) return base::Fail(base::Errorf("failed to parse string '{}' as {}", text, kind));
  return dynamic::Value(*number);
}

// WithAcceptedKind calls visit(std::type_identity<T>{}, name) with the kind T of value that the
// type takes unchanged and the name of that kind, and gives what visit gives. Only for the
// types that have such a kind: not for "null", the decimal types or an unknown type.
template <typename Visit>
auto WithAcceptedKind(AmqpType type, Visit&& visit) {
  switch (type) {
    case AmqpType::kBoolean:
      return visit(std::type_identity<bool>{}, "bool");
    case AmqpType::kUbyte:
      return visit(std::type_identity<uint8_t>{}, "uint8");
    case AmqpType::kUshort:
      return visit(std::type_identity<uint16_t>{}, "uint16");
    case AmqpType::kUint:
      return visit(std::type_identity<uint32_t>{}, "uint32");
    case AmqpType::kUlong:
    case AmqpType::kTimestamp:
      return visit(std::type_identity<uint64_t>{}, "uint64");
    case AmqpType::kByte:
      return visit(std::type_identity<int8_t>{}, "int8");
    case AmqpType::kShort:
      return visit(std::type_identity<int16_t>{}, "int16");
    case AmqpType::kInt:
    case AmqpType::kChar:
      return visit(std::type_identity<int32_t>{}, "int32");
    case AmqpType::kLong:
      return visit(std::type_identity<int64_t>{}, "int64");
    case AmqpType::kFloat:
      return visit(std::type_identity<float>{}, "float32");
    case AmqpType::kDouble:
      return visit(std::type_identity<double>{}, "float64");
    case AmqpType::kUuid:
      return visit(std::type_identity<dynamic::Uuid>{}, "uuid");
    case AmqpType::kBinary:
      return visit(std::type_identity<dynamic::Bytes>{}, "bytes");
    case AmqpType::kString:
    case AmqpType::kSymbol:
      return visit(std::type_identity<std::string>{}, "string");
    case AmqpType::kList:
    case AmqpType::kArray:
      return visit(std::type_identity<dynamic::List>{}, "list");
    case AmqpType::kMap:
      return visit(std::type_identity<dynamic::Map>{}, "map");
    case AmqpType::kNull:
    case AmqpType::kDecimal32:
    case AmqpType::kDecimal64:
    case AmqpType::kDecimal128:
    case AmqpType::kUnknown:
      break;
  }
  std::abort();
}

bool IsDecimal(AmqpType type) {
  return type == AmqpType::kDecimal32 || type == AmqpType::kDecimal64 ||
         type == AmqpType::kDecimal128;
}

// ParsesText tells whether a text is parsed into the type's kind: the truth value and the
// numbers.
bool ParsesText(AmqpType type) { return type >= AmqpType::kBoolean && type <= AmqpType::kDouble; }

// ParseText parses a text into the kind of a type for which ParsesText holds.
base::Result<dynamic::Value> ParseText(AmqpType type, const std::string& text) {
  return WithAcceptedKind(type, [&text]<typename T>(std::type_identity<T>, std::string_view kind) {
    if constexpr (std::is_arithmetic_v<T>) {
      return ParseNumber<T>(text, kind);
    } else {
      std::abort();  // not a type that ParsesText
      return base::Result<dynamic::Value>();
    }
  });
}

}  // namespace

base::Result<dynamic::Value> AssertPrimitiveType(const Field& field, const dynamic::Value& value) {
  const AmqpType type = ParseAmqpType(field.type);
  if (type == AmqpType::kNull) return dynamic::Value();
  if (IsDecimal(type)) {
    LogUnsupported(field, value);
    return value;
  }
  if (type == AmqpType::kUnknown) {
    return base::Fail(
        base::Errorf("field '{}' has an unknown AMQP type: {}", field.name, field.type));
  }
  return WithAcceptedKind(type, [&]<typename T>(std::type_identity<T>, std::string_view kind) {
    return AssertOrErr<T>(field, value, kind);
  });
}

base::Result<dynamic::Value> ParseStringWithAMQPType(const Field& field, const std::string& text) {
  const AmqpType type = ParseAmqpType(field.type);
  if (ParsesText(type)) return ParseText(type, text);
  if (type == AmqpType::kString || type == AmqpType::kSymbol) return dynamic::Value(text);
  if (type != AmqpType::kUnknown && type != AmqpType::kNull && !IsDecimal(type)) {
    // char, timestamp, uuid, binary, list, array, map: a text cannot become one of these.
    logger::Error(
        fmt::format("AMQP type '{}' in field '{}' was unexpected in an enumeration "
                    "message. Returning {} without casting",
                    field.type, field.name, text));
    return dynamic::Value(text);
  }
  return base::Fail(
      base::Errorf("field '{}' has an unknown AMQP type: {}", field.name, field.type));
}

std::optional<dynamic::Value> TypeQuietly(AmqpType type, const dynamic::Value& value,
                                          bool debug_enabled) {
  if (type == AmqpType::kNull) return dynamic::Value();
  if (IsDecimal(type) || type == AmqpType::kUnknown) return std::nullopt;
  const bool accepted = WithAcceptedKind(
      type,
      [&value]<typename T>(std::type_identity<T>, std::string_view) { return value.Holds<T>(); });
  if (accepted) return value;
  // A failed check is logged at debug level before the text is parsed.
  const std::string* text = value.Get<std::string>();
  if (text == nullptr || debug_enabled || !ParsesText(type)) return std::nullopt;
  base::Result<dynamic::Value> parsed = ParseText(type, *text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

base::Result<dynamic::Value> VerifyType(const Field& field, const dynamic::Value& value) {
  if (!field.HasPrimitiveType()) {
    return base::Fail(
        base::Errorf("field '{}' has an unknown AMQP type: {}", field.name, field.type));
  }
  base::Result<dynamic::Value> asserted = AssertPrimitiveType(field, value);
  if (asserted) return asserted;
  if (logger::Enabled(logger::Level::kDebug)) {
    logger::Debug(fmt::format("failed to assert type for field {}. attempting to parse instead.",
                              FormatField(field)),
                  {{"error", asserted.error()}});
  }
  if (const std::string* text = value.Get<std::string>())
    return ParseStringWithAMQPType(field, *text);
  return base::Fail(base::Error::New(std::string(kNoParseFunction)));
}

}  // namespace enumeration_files
