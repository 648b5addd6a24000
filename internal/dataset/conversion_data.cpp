/*
 * Derives a linear conversion for dataset items and applies it to raw values.
 * FillConversionDataMapping walks the datasets and asks BuildConversionData for each named item;
 * items that give nothing are left out. The factor is the span from the offset to the upper end,
 * divided by the largest raw value of the item's type. The upper end is the configured maximum or,
 * failing that, the number UpperEnd reads from the expression.
 */
#include "internal/dataset/conversion_data.h"

#include "components/dynamic/parse.h"
#include "components/logger/logger.h"
#include "internal/dataset/converted_number.h"

namespace dataset {

namespace {

constexpr std::string_view kExpressionSeparator = " - ";

// UpperEnd finds "a" of an expression "(a - b) / c": the text before the one separator, less
// its first "(", read as the nearest single-precision number. Only "a" matters: the offset
// comes from the item and the denominator from the type.
std::optional<float> UpperEnd(const datasets::DatasetItem& item, const logger::Fields& fields) {
  const std::string& expression = item.conversion_factor;
  // The separator includes its spaces, so a minus sign directly before a number does not split the
  // text: "(-5 - 10) / 255" is cut after "(-5" and gives -5. A second separator, as in "(a - b -
  // c) / d", makes the expression unusable.
  size_t separator = expression.find(kExpressionSeparator);
  bool two_pieces = separator != std::string::npos &&
                    expression.find(kExpressionSeparator,
                                    separator + kExpressionSeparator.size()) == std::string::npos;
  if (!two_pieces) {
    logger::Warning(fmt::format("measurement '{}' had unexpected conversion factor in dataset: "
                                "'{}'. Expected format: '(a - b) / c'",
                                item.name, expression),
                    fields);
    return std::nullopt;
  }
  std::string first = expression.substr(0, separator);
  if (size_t paren = first.find('('); paren != std::string::npos) first.erase(paren, 1);
  base::Result<float> a = dynamic::ParseFloat32(first);
  if (!a) {
    logger::Fields with_error = fields;
    with_error.emplace_back("error", a.error());
    logger::Warning(fmt::format("failed to find max value in conversion_data that wasn't "
                                "configured in measurement '{}' to build conversion data",
                                item.name),
                    with_error);
    return std::nullopt;
  }
  return *a;
}

}  // namespace

// With factor 1, offset -50 and one decimal place, raw 10 becomes 10 × 1 - 50 and is written
// "-40.0".
std::string ConversionData::Convert(int64_t raw) const {
  return FormatConvertedNumber(
      static_cast<double>(raw) * conversion_factor + static_cast<double>(offset), decimal_places);
}

const std::map<datasets::MeasurementType, double>& ConversionDenominators() {
  // Built on the first call, which the language makes safe between threads, and unchanged
  // afterwards, so the returned reference can be shared.
  static const std::map<datasets::MeasurementType, double> kDenominators{
      {datasets::MeasurementType::kInteger8, 127.0},
      {datasets::MeasurementType::kUnsigned8, 255.0},
  };
  return kDenominators;
}

std::optional<ConversionData> BuildConversionData(const datasets::DatasetItem& item) {
  const logger::Fields fields{{"measurement_name", item.name},
                              {"measurement_type", item.type.Text()}};
  // Tested first, so an item without an expression is not converted even if it has a maximum.
  if (item.conversion_factor.empty()) {
    logger::Debug("no conversion factor for measurement", fields);
    return std::nullopt;
  }
  // A configured maximum wins, and the expression is then not parsed at all; a malformed one goes
  // unreported in that case.
  std::optional<float> a = item.max_value;
  if (!a) a = UpperEnd(item, fields);
  if (!a) return std::nullopt;
  float offset = 0;
  // A missing offset counts as 0 and does not prevent the conversion.
  if (item.offset) {
    offset = *item.offset;
  } else {
    logger::Debug("no offset for measurement with conversion factor", fields);
  }
  if (item.type.Empty()) {
    logger::Warning("conversion incoming type not found in datasets", fields);
    return std::nullopt;
  }
  auto denominator = ConversionDenominators().find(item.type);
  if (denominator == ConversionDenominators().end()) {
    logger::Warning("conversion denominator not found for measurement", fields);
    return std::nullopt;
  }
  // The span is taken in single precision, as the range ends are single-precision values; the
  // division is done in double precision.
  const float span = *a - offset;
  // Raw 0 converts to the offset and the type's largest raw value to the upper end. For INTEGER8
  // with upper end 137 and offset 10 the span is 127 and the factor 127 / 127 = 1, so raw 127
  // gives 137.
  return ConversionData{.conversion_factor = static_cast<double>(span) / denominator->second,
                        .offset = offset,
                        .decimal_places = item.decimal_places,
                        .incoming_type = item.type};
}

DatasetConversions FillConversionDataMapping(const datasets::Datasets& sets) {
  DatasetConversions conversions;
  for (const auto& [name, items] : sets) {
    // Looking the name up creates the entry before any item is examined, which is how a dataset
    // without conversions still gets one.
    MeasurementConversions& measurements = conversions[name];
    for (const datasets::DatasetItem& item : items) {
      if (item.name.empty()) {
        logger::Debug(fmt::format("skipping field with empty name for dataset: {}", name));
        continue;
      }
      std::optional<ConversionData> data = BuildConversionData(item);
      if (!data) continue;
      // Of two items with the same name the later one wins, but only if it can be converted;
      // otherwise the earlier conversion stays.
      measurements.insert_or_assign(item.name, *data);
      // The check avoids formatting two texts per item when debug logging is off.
      if (logger::Enabled(logger::Level::kDebug)) {
        logger::Debug(fmt::format("added conversion factor for measurement '{}' in dataset '{}'",
                                  item.name, name),
                      {{"data", fmt::format("{}", *data)}});
      }
    }
    if (measurements.empty()) {
      logger::Debug(fmt::format("dataset {} has no conversion factors", name));
    }
  }
  return conversions;
}

}  // namespace dataset
