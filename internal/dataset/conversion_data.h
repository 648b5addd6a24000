// ConversionData: how the raw value of one measurement becomes an engineering value.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "internal/config/datasets/datasets.h"

namespace dataset {

// ConversionData holds the conversion parameters of one measurement: a raw value converts to
// raw × conversion_factor + offset, written with decimal_places digits after the point. Built
// once at start-up; read-only afterwards.
struct ConversionData {
  double conversion_factor = 0;
  float offset = 0;
  int64_t decimal_places = 0;
  datasets::MeasurementType incoming_type{};

  // Convert gives the number text of the converted raw value (see FormatConvertedNumber).
  // Thread-safe.
  std::string Convert(int64_t raw) const;
};

// MeasurementConversions maps a measurement name to its conversion parameters.
using MeasurementConversions = std::map<std::string, ConversionData, std::less<>>;
// DatasetConversions maps a dataset name to the conversions of its measurements.
using DatasetConversions = std::map<std::string, MeasurementConversions, std::less<>>;

// ConversionDenominators gives the largest raw value of each convertible measurement type:
// "INTEGER8" 127, "UNSIGNED8" 255. "BOOLEAN" has no entry.
const std::map<datasets::MeasurementType, double>& ConversionDenominators();

// BuildConversionData derives the conversion parameters of one item, or nothing when the item
// is not converted (no or unusable expression, no denominator for its type); every reason is
// logged. Thread-safe.
std::optional<ConversionData> BuildConversionData(const datasets::DatasetItem& item);

// FillConversionDataMapping gives the conversions of one model: every dataset has an entry, an
// empty one when none of its items is converted. Thread-safe.
DatasetConversions FillConversionDataMapping(const datasets::Datasets& sets);

}  // namespace dataset

template <>
struct fmt::formatter<dataset::ConversionData> : fmt::formatter<std::string_view> {
  auto format(const dataset::ConversionData& data, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(
        fmt::format("{{ConversionFactor:{} Offset:{} DecimalPlaces:{} IncomingType:{}}}",
                    data.conversion_factor, data.offset, data.decimal_places, data.incoming_type),
        ctx);
  }
};
