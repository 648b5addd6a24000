/*
 * Packs the values of a field's sub-fields into one byte. CalculateBitfield sets the capacity from
 * the field type and validates type and count before the first lookup. ProcessFields then looks
 * the sub-fields up in order and passes the growing byte through the placing methods, which only
 * add bits. An error ends the run, and an absent value ends it with null.
 */
#include "components/message_format/enumeration_files/bitfield.h"

#include "components/dynamic/parse.h"
#include "components/message_format/enumeration_files/field_types.h"

namespace enumeration_files {

base::Error Bitfield::ValidateFieldType() const {
  if (field->type != kBooleansType && field->type != kAntivalentsType) {
    return base::Errorf("only booleans or antivalents can be compressed to a bitfield, not {}",
                        field->type);
  }
  return {};
}

base::Error Bitfield::ValidateFieldCount() const {
  // This limit keeps length - 1 - i from going below 0 in ProcessFields; a shift by a negative
  // count would be undefined.
  if (field->fields.size() > static_cast<size_t>(length)) {
    return base::Errorf("too many fields; {} field with length {} will not fit in uint8",
                        field->type, field->fields.size());
  }
  return {};
}

base::Error Bitfield::Validate() const {
  // The type goes first, so a field of another type with nine sub-fields is reported for its type,
  // not its count.
  if (base::Error err = ValidateFieldType()) return err;
  return ValidateFieldCount();
}

base::Error Bitfield::ValidateSubfieldType(const Field& subfield) const {
  if (field->type == kBooleansType && subfield.type != kBooleanType) {
    return base::Errorf("booleans can only contain boolean type fields, not {} type fields",
                        subfield.type);
  }
  if (field->type == kAntivalentsType && subfield.type != kAntivalentType) {
    return base::Errorf("antivalents can only contain antivalent type fields, not {} type fields",
                        subfield.type);
  }
  return {};
}

uint8_t Bitfield::SetBitIfTrue(uint8_t byte, int position, bool value) {
  // False leaves the byte as it is and clears nothing, so the byte has to start at 0.
  if (!value) return byte;
  return static_cast<uint8_t>(byte | (1u << position));
}

uint8_t Bitfield::Set2BitValue(uint8_t byte, int position, uint8_t value) {
  // The mask keeps a larger value out of the neighbouring pairs. Value 2 at position 3 becomes
  // 0b10 << 6, which is 128.
  const unsigned placed = static_cast<unsigned>(value & 0b11u) << (2 * position);
  return static_cast<uint8_t>(byte | (placed & 0xFFu));
}

base::Result<uint8_t> Bitfield::ProcessStringValue(uint8_t byte, int position,
                                                   const Field& subfield,
                                                   const std::string& text) const {
  if (base::Result<bool> truth = dynamic::ParseBool(text)) {
    return SetBitIfTrue(byte, position, *truth);
  }
  // Parsing as a signed number lets "-1" through to the range message below, while "200" already
  // fails here because int8_t ends at 127.
  base::Result<int8_t> number = dynamic::ParseInteger<int8_t>(text);
  if (!number) {
    return base::Fail(
        base::Errorf("error parsing type for '{}': {}", subfield.name, number.error()));
  }
  if (*number < 0) return base::Fail(base::Errorf("value {} is out of range for uint8", *number));
  return Set2BitValue(byte, position, static_cast<uint8_t>(*number));
}

base::Result<uint8_t> Bitfield::ProcessValue(uint8_t byte, int position, const Field& subfield,
                                             const dynamic::Value& value) const {
  if (const bool* truth = value.Get<bool>()) return SetBitIfTrue(byte, position, *truth);
  if (const uint8_t* number = value.Get<uint8_t>()) return Set2BitValue(byte, position, *number);
  if (const std::string* text = value.Get<std::string>()) {
    return ProcessStringValue(byte, position, subfield, *text);
  }
  // Numbers of another width end here too: a uint16_t 1 is refused, not narrowed.
  return base::Fail(base::Error::New(std::string(kNoParseFunction)));
}

base::Result<std::optional<uint8_t>> Bitfield::ProcessFields(
    const RetrieveValue& retrieve_value) const {
  uint8_t byte = 0;
  for (size_t i = 0; i < field->fields.size(); ++i) {
    const Field& subfield = field->fields[i];
    // The check runs per sub-field just before its lookup, so a wrong type behind an absent value
    // goes unreported.
    if (base::Error err = ValidateSubfieldType(subfield)) return base::Fail(err);
    base::Result<std::optional<dynamic::Value>> value = retrieve_value(subfield.name);
    if (!value) {
      return base::Fail(
          base::Errorf("error retrieving value for {}: {}", subfield.name, value.error()));
    }
    // An absent value is no error, but it discards the bits placed so far, and later sub-fields
    // are not looked up.
    if (!value->has_value() || (*value)->IsNull()) return std::optional<uint8_t>();
    // Counting down from the top makes the place independent of how many sub-fields there are.
    // With length 8 the first gets bit 7; with length 4 it gets position 3, which is bits 7 and 6.
    const int position = length - 1 - static_cast<int>(i);
    base::Result<uint8_t> placed = ProcessValue(byte, position, subfield, **value);
    if (!placed) return base::Fail(placed.error());
    byte = *placed;
  }
  return std::optional<uint8_t>(byte);
}

base::Result<dynamic::Value> CalculateBitfield(const Field& field,
                                               const RetrieveValue& retrieve_value) {
  // Other types get 8 here as well, but Validate turns them down before the length matters.
  const Bitfield bitfield{.field = &field, .length = field.type == kAntivalentsType ? 4 : 8};
  if (base::Error err = bitfield.Validate()) return base::Fail(err);
  base::Result<std::optional<uint8_t>> byte = bitfield.ProcessFields(retrieve_value);
  if (!byte) return base::Fail(byte.error());
  // Null stands for a missing value only; a field without sub-fields gives the byte 0.
  if (!byte->has_value()) return dynamic::Value();
  return dynamic::Value(**byte);
}

}  // namespace enumeration_files
