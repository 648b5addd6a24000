// The type names a field of an enumeration file may carry.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "components/message_format/enumeration_files/structure.h"

namespace enumeration_files {

// kAmpq10PrimitiveTypes: the AMQP 1.0 type names a field may carry, matched exactly.
inline constexpr std::array<std::string_view, 24> kAmpq10PrimitiveTypes{
    "null",      "boolean", "ubyte",  "ushort", "uint",      "ulong",     "byte",       "short",
    "int",       "long",    "float",  "double", "decimal32", "decimal64", "decimal128", "char",
    "timestamp", "uuid",    "binary", "string", "symbol",    "list",      "map",        "array"};

// The field types beyond the AMQP ones.
inline constexpr std::string_view kEnumType = "enum";
inline constexpr std::string_view kBooleansType = "booleans";
inline constexpr std::string_view kAntivalentsType = "antivalents";
// The sub-field types of the two bitfields.
inline constexpr std::string_view kBooleanType = "boolean";
inline constexpr std::string_view kAntivalentType = "antivalent";

// IsPrimitiveType tells whether the name is one of kAmpq10PrimitiveTypes. Thread-safe.
bool IsPrimitiveType(std::string_view type);

// AmqpType names one of kAmpq10PrimitiveTypes, in the same order, or kUnknown for any other
// type name: a field's type resolved once, so that typing its values compares no names.
enum class AmqpType : uint8_t {
  kNull,
  kBoolean,
  kUbyte,
  kUshort,
  kUint,
  kUlong,
  kByte,
  kShort,
  kInt,
  kLong,
  kFloat,
  kDouble,
  kDecimal32,
  kDecimal64,
  kDecimal128,
  kChar,
  kTimestamp,
  kUuid,
  kBinary,
  kString,
  kSymbol,
  kList,
  kMap,
  kArray,
  kUnknown,
};

// ParseAmqpType resolves a type name, matched exactly: kUnknown when it is not one of
// kAmpq10PrimitiveTypes. Thread-safe.
AmqpType ParseAmqpType(std::string_view type);

// FormatField gives a one-line description of a field's definition, for log lines.
std::string FormatField(const Field& field);

}  // namespace enumeration_files
