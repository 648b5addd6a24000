#include "components/message_format/enumeration_files/bitfield.h"

#include "components/dynamic/parse.h"
#include "components/message_format/enumeration_files/field_types.h"

namespace enumeration_files {

base::Error Bitfield::validateFieldType() const {
  if (field->Type != kBooleansType && field->Type != kAntivalentsType) {
    return base::Errorf("only booleans or antivalents can be compressed to a bitfield, not {}",
                        field->Type);
  }
  return {};
}

base::Error Bitfield::validateFieldCount() const {
  if (field->Fields.size() > static_cast<size_t>(Length)) {
    return base::Errorf("too many fields; {} field with length {} will not fit in uint8",
                        field->Type, field->Fields.size());
  }
  return {};
}

base::Error Bitfield::Validate() const {
  if (base::Error err = validateFieldType()) return err;
  return validateFieldCount();
}

base::Error Bitfield::validateSubfieldType(const Field& subfield) const {
  if (field->Type == kBooleansType && subfield.Type != kBooleanType) {
    return base::Errorf("booleans can only contain boolean type fields, not {} type fields",
                        subfield.Type);
  }
  if (field->Type == kAntivalentsType && subfield.Type != kAntivalentType) {
    return base::Errorf("antivalents can only contain antivalent type fields, not {} type fields",
                        subfield.Type);
  }
  return {};
}

uint8_t Bitfield::setBitIfTrue(uint8_t byte, int position, bool value) {
  if (!value) return byte;
  return static_cast<uint8_t>(byte | (1u << position));
}

uint8_t Bitfield::set2BitValue(uint8_t byte, int position, uint8_t value) {
  const unsigned placed = static_cast<unsigned>(value & 0b11u) << (2 * position);
  return static_cast<uint8_t>(byte | (placed & 0xFFu));
}

base::Result<uint8_t> Bitfield::processStringValue(uint8_t byte, int position,
                                                   const Field& subfield,
                                                   const std::string& text) const {
  if (base::Result<bool> truth = dynamic::ParseBool(text)) {
    return setBitIfTrue(byte, position, *truth);
  }
  base::Result<int8_t> number = dynamic::ParseInteger<int8_t>(text);
  if (!number) {
    return base::Fail(
        base::Errorf("error parsing type for '{}': {}", subfield.Name, number.error()));
  }
  if (*number < 0) return base::Fail(base::Errorf("value {} is out of range for uint8", *number));
  return set2BitValue(byte, position, static_cast<uint8_t>(*number));
}

base::Result<uint8_t> Bitfield::processValue(uint8_t byte, int position, const Field& subfield,
                                             const dynamic::Value& value) const {
  if (const bool* truth = value.Get<bool>()) return setBitIfTrue(byte, position, *truth);
  if (const uint8_t* number = value.Get<uint8_t>()) return set2BitValue(byte, position, *number);
  if (const std::string* text = value.Get<std::string>()) {
    return processStringValue(byte, position, subfield, *text);
  }
  return base::Fail(base::Error::New(std::string(kNoParseFunction)));
}

base::Result<std::optional<uint8_t>> Bitfield::processFields(
    const RetrieveValue& retrieveValue) const {
  uint8_t byte = 0;
  for (size_t i = 0; i < field->Fields.size(); ++i) {
    const Field& subfield = field->Fields[i];
    if (base::Error err = validateSubfieldType(subfield)) return base::Fail(err);
    base::Result<std::optional<dynamic::Value>> value = retrieveValue(subfield.Name);
    if (!value) {
      return base::Fail(
          base::Errorf("error retrieving value for {}: {}", subfield.Name, value.error()));
    }
    if (!value->has_value() || (*value)->IsNull()) return std::optional<uint8_t>();
    const int position = Length - 1 - static_cast<int>(i);
    base::Result<uint8_t> placed = processValue(byte, position, subfield, **value);
    if (!placed) return base::Fail(placed.error());
    byte = *placed;
  }
  return std::optional<uint8_t>(byte);
}

base::Result<dynamic::Value> CalculateBitfield(const Field& field,
                                               const RetrieveValue& retrieveValue) {
  const Bitfield bitfield{.field = &field, .Length = field.Type == kAntivalentsType ? 4 : 8};
  if (base::Error err = bitfield.Validate()) return base::Fail(err);
  base::Result<std::optional<uint8_t>> byte = bitfield.processFields(retrieveValue);
  if (!byte) return base::Fail(byte.error());
  if (!byte->has_value()) return dynamic::Value();
  return dynamic::Value(**byte);
}

}  // namespace enumeration_files
