#include "components/message_format/enumeration_files/verify_type.h"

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

}  // namespace

base::Result<dynamic::Value> AssertPrimitiveType(const Field& field, const dynamic::Value& value) {
  const std::string& type = field.type;
  if (type == "null") return dynamic::Value();
  if (type == "decimal32" || type == "decimal64" || type == "decimal128") {
    LogUnsupported(field, value);
    return value;
  }
  if (type == "boolean") return AssertOrErr<bool>(field, value, "bool");
  if (type == "ubyte") return AssertOrErr<uint8_t>(field, value, "uint8");
  if (type == "ushort") return AssertOrErr<uint16_t>(field, value, "uint16");
  if (type == "uint") return AssertOrErr<uint32_t>(field, value, "uint32");
  if (type == "ulong" || type == "timestamp") return AssertOrErr<uint64_t>(field, value, "uint64");
  if (type == "byte") return AssertOrErr<int8_t>(field, value, "int8");
  if (type == "short") return AssertOrErr<int16_t>(field, value, "int16");
  if (type == "int" || type == "char") return AssertOrErr<int32_t>(field, value, "int32");
  if (type == "long") return AssertOrErr<int64_t>(field, value, "int64");
  if (type == "float") return AssertOrErr<float>(field, value, "float32");
  if (type == "double") return AssertOrErr<double>(field, value, "float64");
  if (type == "uuid") return AssertOrErr<dynamic::Uuid>(field, value, "uuid");
  if (type == "binary") return AssertOrErr<dynamic::Bytes>(field, value, "bytes");
  if (type == "string" || type == "symbol") return AssertOrErr<std::string>(field, value, "string");
  if (type == "list" || type == "array") return AssertOrErr<dynamic::List>(field, value, "list");
  if (type == "map") return AssertOrErr<dynamic::Map>(field, value, "map");
  return base::Fail(base::Errorf("field '{}' has an unknown AMQP type: {}", field.name, type));
}

base::Result<dynamic::Value> ParseStringWithAMQPType(const Field& field, const std::string& text) {
  const std::string& type = field.type;
  if (type == "boolean") return ParseNumber<bool>(text, "bool");
  if (type == "ubyte") return ParseNumber<uint8_t>(text, "uint8");
  if (type == "ushort") return ParseNumber<uint16_t>(text, "uint16");
  if (type == "uint") return ParseNumber<uint32_t>(text, "uint32");
  if (type == "ulong") return ParseNumber<uint64_t>(text, "uint64");
  if (type == "byte") return ParseNumber<int8_t>(text, "int8");
  if (type == "short") return ParseNumber<int16_t>(text, "int16");
  if (type == "int") return ParseNumber<int32_t>(text, "int32");
  if (type == "long") return ParseNumber<int64_t>(text, "int64");
  if (type == "float") return ParseNumber<float>(text, "float32");
  if (type == "double") return ParseNumber<double>(text, "float64");
  if (type == "string" || type == "symbol") return dynamic::Value(text);
  if (IsPrimitiveType(type) && type != "null" && !type.starts_with("decimal")) {
    // char, timestamp, uuid, binary, list, array, map: a text cannot become one of these.
    logger::Error(
        fmt::format("AMQP type '{}' in field '{}' was unexpected in an enumeration "
                    "message. Returning {} without casting",
                    type, field.name, text));
    return dynamic::Value(text);
  }
  return base::Fail(base::Errorf("field '{}' has an unknown AMQP type: {}", field.name, type));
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
