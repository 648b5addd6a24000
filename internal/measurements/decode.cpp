/*
 * Reads one measurement out of a set's bytes and, as a separate step, turns a raw value into its
 * converted form. DecodeRaw checks validity first, then the bounds of the data byte, and then
 * reads it by the kind resolved beforehand; DecodeItem resolves the kind and the debug level
 * itself for a single call. Decoding problems are not returned as errors but give null, so a
 * caller can go on with the next item.
 */
#include "internal/measurements/decode.h"

#include <fmt/format.h>

#include "components/dynamic/format.h"
#include "components/logger/logger.h"

namespace measurements {
namespace {

// BitIsSet reads bit `bit` (0 = least significant) of byte `index`; the caller has checked
// that the byte exists. Bits outside 0 to 7 are never set.
bool BitIsSet(const std::vector<uint8_t>& bytes, int64_t index, int64_t bit) {
  // Shifting by a negative count is undefined, so the range is checked before the shift.
  if (bit < 0 || bit > 7) return false;
  return (bytes[static_cast<size_t>(index)] >> bit & 1u) != 0;
}

bool Outside(const std::vector<uint8_t>& bytes, int64_t index) {
  // An offset equal to the size is already outside: with two bytes, 1 is the last one that can be
  // read.
  return index < 0 || static_cast<uint64_t>(index) >= bytes.size();
}

// MeasurementIsInvalid tells whether the item's validity bit is clear or lies outside the
// bytes; its debug line is written only when debug_enabled. Only for items with both validity
// offsets.
bool MeasurementIsInvalid(const std::vector<uint8_t>& bytes, const datasets::DatasetItem& item,
                          bool debug_enabled) {
  const int64_t valid_byte = *item.valid_byte_offset;
  if (Outside(bytes, valid_byte)) {
    logger::Error(fmt::format("measurement valid byte offset outside of byte string bounds: {}[{}]",
                              item.name, valid_byte));
    return true;
  }
  // A bit offset outside 0 to 7 ends here as well, since BitIsSet gives false for it: the item
  // counts as invalid and gets the debug line, not an error.
  if (!BitIsSet(bytes, valid_byte, *item.valid_bit_offset)) {
    if (debug_enabled) logger::Debug(fmt::format("measurement '{}' is invalid", item.name));
    return true;
  }
  return false;
}

}  // namespace

// The texts are compared exactly, so "boolean" in lower case is kUnknown.
RawKind RawKindOf(const datasets::MeasurementType& type) {
  const std::string& text = type.Text();
  if (text == datasets::MeasurementType::kBoolean) return RawKind::kBoolean;
  if (text == datasets::MeasurementType::kInteger8) return RawKind::kInteger8;
  if (text == datasets::MeasurementType::kUnsigned8) return RawKind::kUnsigned8;
  return RawKind::kUnknown;
}

dynamic::Value DecodeRaw(const std::vector<uint8_t>& bytes, const datasets::DatasetItem& item,
                         RawKind kind, bool debug_enabled) {
  // An item with only one of the two validity offsets is read unchecked. The order of the
  // conditions matters, because MeasurementIsInvalid dereferences both offsets.
  if (item.valid_byte_offset && item.valid_bit_offset &&
      MeasurementIsInvalid(bytes, item, debug_enabled)) {
    return {};
  }
  if (Outside(bytes, item.byte_offset)) {
    logger::Error(fmt::format("measurement byte offset outside of byte string bounds: {}[{}]",
                              item.name, item.byte_offset));
    return {};
  }
  const uint8_t byte = bytes[static_cast<size_t>(item.byte_offset)];
  // Each kind returns its own C++ type. ConvertValue later tells raw values apart by that type, so
  // 0xFF must leave here as int8_t -1 or uint8_t 255, not as a common integer.
  switch (kind) {
    case RawKind::kBoolean:
      return BitIsSet(bytes, item.byte_offset, item.bit_offset);
    case RawKind::kInteger8:
      return static_cast<int8_t>(byte);
    case RawKind::kUnsigned8:
      return byte;
    case RawKind::kUnknown:
      break;
  }
  logger::Error(
      fmt::format("measurement type unknown for conversion: {}={}", item.name, item.type));
  return {};
}

dynamic::Value DecodeItem(const std::vector<uint8_t>& bytes, const datasets::DatasetItem& item) {
  return DecodeRaw(bytes, item, RawKindOf(item.type), logger::Enabled(logger::Level::kDebug));
}

template <typename Raw>
dynamic::Value ConvertValue(const std::string& measurement, const dataset::ConversionData& data,
                            const dynamic::Value& value) {
  // Get gives no pointer when the value holds another type. Null is sorted out next and passes
  // without a log line, because DecodeRaw has already logged its cause where needed.
  if (const Raw* raw = value.Get<Raw>()) return data.Convert(*raw);
  if (value.IsNull()) return {};
  logger::Error(fmt::format("incorrect value type found: {}", dynamic::TypeName(value)),
                {{"measurement", measurement}, {"value", dynamic::Format(value)}});
  return value;
}
// The template body is visible only here, so these two instantiations are what other source files
// link to; a further raw type needs its own line.
template dynamic::Value ConvertValue<int8_t>(const std::string&, const dataset::ConversionData&,
                                             const dynamic::Value&);
template dynamic::Value ConvertValue<uint8_t>(const std::string&, const dataset::ConversionData&,
                                              const dynamic::Value&);

}  // namespace measurements
