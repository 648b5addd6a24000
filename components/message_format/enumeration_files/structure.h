// EnumerationV1 and its parts: one parsed enumeration file, the layout of a message body.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/dynamic/value.h"

namespace enumeration_files {

// EnumValue is one documented code of an "enum" field.
struct EnumValue {
  std::string name{};  // "name"
  int64_t value = 0;   // "value"
};

// Field is one entry of a message body: the name its value is looked up by, the AMQP type it is
// carried as (or "enum", "booleans", "antivalents") and, for bitfields, its sub-fields.
struct Field {
  std::string name{};             // "name"
  std::string type{};             // "type"
  std::string description{};      // "description"
  std::vector<Field> fields{};    // "fields": sub-fields of a bitfield
  std::vector<EnumValue> Enum{};  // "enum": documented codes; not used when typing
  dynamic::Map metadata{};        // "metadata": free-form, text keys

  // HasPrimitiveType tells whether Type is one of the 24 AMQP type names. Thread-safe.
  bool HasPrimitiveType() const;
};

// Header identifies an enumeration.
struct Header {
  std::string identifier{};    // "identifier"
  std::string rollingstock{};  // "rollingstock"
  std::string version{};       // "version"
};

// EnumerationV1 is one parsed enumeration file. Read-only after loading; shared by request
// threads without locks.
struct EnumerationV1 {
  std::string version{};               // "version": "1.0.0"
  enumeration_files::Header header{};  // "header"
  dynamic::Map metadata{};             // "metadata": free-form, text keys
  std::vector<Field> fields{};         // "fields": the body layout in order
};

}  // namespace enumeration_files
