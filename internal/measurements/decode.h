// Decoding one item's raw value from the bytes of a measurement set, and its conversion.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/dynamic/value.h"
#include "internal/config/datasets/dataset_item.h"
#include "internal/dataset/conversion_data.h"

namespace measurements {

// RawKind is how an item's raw value is read, its measurement type resolved once.
enum class RawKind : uint8_t { kBoolean, kInteger8, kUnsigned8, kUnknown };

// RawKindOf resolves a measurement type: kUnknown for a type other than the three valid ones.
// Thread-safe.
RawKind RawKindOf(const datasets::MeasurementType& type);

// DecodeRaw is DecodeItem for an item whose type resolves to kind; its debug lines are written
// only when debug_enabled. Thread-safe.
dynamic::Value DecodeRaw(const std::vector<uint8_t>& bytes, const datasets::DatasetItem& item,
                         RawKind kind, bool debug_enabled);

// DecodeItem reads one item's raw value from the bytes: null when its validity bit is clear or
// its byte lies outside the bytes. Thread-safe.
dynamic::Value DecodeItem(const std::vector<uint8_t>& bytes, const datasets::DatasetItem& item);

// ConvertValue converts a raw value of the kind Raw (int8_t or uint8_t) into its number text;
// null stays null, any other value is logged and kept. Thread-safe.
template <typename Raw>
dynamic::Value ConvertValue(const std::string& measurement, const dataset::ConversionData& data,
                            const dynamic::Value& value);

}  // namespace measurements
