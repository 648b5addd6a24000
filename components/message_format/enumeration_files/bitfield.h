// Bitfield and CalculateBitfield: packing the sub-fields of a "booleans" or "antivalents" field
// into one byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "components/base/error.h"
#include "components/dynamic/value.h"
#include "components/message_format/enumeration_files/structure.h"
#include "components/message_format/enumeration_files/verify_type.h"

namespace enumeration_files {

// Bitfield is a "booleans" or "antivalents" field with the number of sub-fields that fit in one
// byte: 4 for "antivalents" (two bits each), 8 otherwise (one bit each). The first sub-field
// takes the most significant position. Refers to the field; does not own it.
struct Bitfield {
  const Field* field = nullptr;
  int length = 8;

  // Validate checks the field's type, then the number of its sub-fields.
  base::Error Validate() const;
  base::Error ValidateFieldType() const;
  base::Error ValidateFieldCount() const;
  // ValidateSubfieldType checks that a sub-field has the type its bitfield holds.
  base::Error ValidateSubfieldType(const Field& subfield) const;

  // ProcessFields packs the looked-up sub-field values; empty (null) as soon as one of them is
  // absent.
  base::Result<std::optional<uint8_t>> ProcessFields(const RetrieveValue& retrieve_value) const;
  // ProcessValue places one sub-field value at its position.
  base::Result<uint8_t> ProcessValue(uint8_t byte, int position, const Field& subfield,
                                     const dynamic::Value& value) const;
  // ProcessStringValue places a text: a truth word as one bit, else a number's two low bits.
  base::Result<uint8_t> ProcessStringValue(uint8_t byte, int position, const Field& subfield,
                                           const std::string& text) const;

  // SetBitIfTrue sets bit position (0 = least significant) when value is true.
  static uint8_t SetBitIfTrue(uint8_t byte, int position, bool value);
  // Set2BitValue ORs the two low bits of value into bits 2·position+1 and 2·position; bits that
  // fall beyond the byte are lost.
  static uint8_t Set2BitValue(uint8_t byte, int position, uint8_t value);
};

// CalculateBitfield builds the one-byte value (an unsigned 8-bit value) of a "booleans" or
// "antivalents" field, or null when a sub-field has no value. Thread-safe.
base::Result<dynamic::Value> CalculateBitfield(const Field& field,
                                               const RetrieveValue& retrieve_value);

}  // namespace enumeration_files
