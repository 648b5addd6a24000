// Decoding of measurement sets by their datasets, and conversion of the raw values.
#include <fmt/format.h>

#include "components/dynamic/format.h"
#include "components/logger/logger.h"
#include "internal/measurements/base64.h"
#include "internal/measurements/service.h"

namespace measurements {
namespace {

// BitIsSet reads bit `bit` (0 = least significant) of byte `index`; the caller has checked
// that the byte exists. Bits outside 0 to 7 are never set.
bool BitIsSet(const std::vector<uint8_t>& bytes, int64_t index, int64_t bit) {
  if (bit < 0 || bit > 7) return false;
  return (bytes[static_cast<size_t>(index)] >> bit & 1u) != 0;
}

bool Outside(const std::vector<uint8_t>& bytes, int64_t index) {
  return index < 0 || static_cast<uint64_t>(index) >= bytes.size();
}

}  // namespace

bool MeasurementIsInvalid(const std::vector<uint8_t>& bytes, const datasets::DatasetItem& item) {
  const int64_t valid_byte = *item.valid_byte_offset;
  if (Outside(bytes, valid_byte)) {
    logger::Error(fmt::format("measurement valid byte offset outside of byte string bounds: {}[{}]",
                              item.name, valid_byte));
    return true;
  }
  if (!BitIsSet(bytes, valid_byte, *item.valid_bit_offset)) {
    logger::Debug(fmt::format("measurement '{}' is invalid", item.name));
    return true;
  }
  return false;
}

dynamic::Value DecodeItem(const std::vector<uint8_t>& bytes, const datasets::DatasetItem& item) {
  if (item.valid_byte_offset && item.valid_bit_offset && MeasurementIsInvalid(bytes, item)) {
    return {};
  }
  if (Outside(bytes, item.byte_offset)) {
    logger::Error(fmt::format("measurement byte offset outside of byte string bounds: {}[{}]",
                              item.name, item.byte_offset));
    return {};
  }
  const uint8_t byte = bytes[static_cast<size_t>(item.byte_offset)];
  const std::string& type = item.type.Text();
  if (type == datasets::MeasurementType::kBoolean)
    return BitIsSet(bytes, item.byte_offset, item.bit_offset);
  if (type == datasets::MeasurementType::kInteger8) return static_cast<int8_t>(byte);
  if (type == datasets::MeasurementType::kUnsigned8) return byte;
  logger::Error(fmt::format("measurement type unknown for conversion: {}={}", item.name, type));
  return {};
}

template <typename Raw>
dynamic::Value ConvertValue(const std::string& measurement, const dataset::ConversionData& data,
                            const dynamic::Value& value) {
  if (const Raw* raw = value.Get<Raw>()) return data.Convert(*raw);
  if (value.IsNull()) return {};
  logger::Error(fmt::format("incorrect value type found: {}", dynamic::TypeName(value)),
                {{"measurement", measurement}, {"value", dynamic::Format(value)}});
  return value;
}
template dynamic::Value ConvertValue<int8_t>(const std::string&, const dataset::ConversionData&,
                                             const dynamic::Value&);
template dynamic::Value ConvertValue<uint8_t>(const std::string&, const dataset::ConversionData&,
                                              const dynamic::Value&);

dynamic::Value Service::ApplyConversionFactor(const std::string& measurement,
                                              const std::string& dataset_name,
                                              const std::string& pelkan_model,
                                              dynamic::Value value) const {
  auto conversions = dataset_service_->GetConversionData(pelkan_model);
  if (!conversions) {
    logger::Error("failed to apply conversion factor, returning nil for measurement",
                  {{"measurement", measurement},
                   {"pelkanModel", pelkan_model},
                   {"error", conversions.error()}});
    return {};
  }
  const auto dataset_entry = (*conversions)->find(dataset_name);
  if (dataset_entry == (*conversions)->end()) return value;
  const auto entry = dataset_entry->second.find(measurement);
  if (entry == dataset_entry->second.end()) return value;

  const dataset::ConversionData& data = entry->second;
  if (data.incoming_type.Text() == datasets::MeasurementType::kInteger8) {
    return ConvertValue<int8_t>(measurement, data, value);
  }
  if (data.incoming_type.Text() == datasets::MeasurementType::kUnsigned8) {
    return ConvertValue<uint8_t>(measurement, data, value);
  }
  logger::Warning(
      fmt::format("unknown measurement type to apply conversion factor to: {}", data.incoming_type),
      {{"measurement", measurement}, {"pelkanModel", pelkan_model}});
  return value;
}

base::Result<DecodedMeasurements> Service::DecodeMeasurements(const std::string& pelkan_model,
                                                              const MeasurementSets& sets) const {
  auto model_datasets = dataset_service_->GetDatasets(pelkan_model);
  if (!model_datasets) return base::Fail(model_datasets.error());

  DecodedMeasurements decoded;
  std::vector<base::Error> errs;
  for (const auto& [name, items] : **model_datasets) {
    const auto set = sets.find(name);
    if (set == sets.end()) {
      logger::Debug(fmt::format("no data found for device '{}'", name));
      continue;
    }
    base::Result<std::vector<uint8_t>> bytes = DecodeBase64(set->second);
    if (!bytes) {
      errs.push_back(bytes.error());
      continue;
    }
    if (bytes->empty()) {
      logger::Debug(fmt::format("empty measurement data found for device '{}' - ignoring", name));
      continue;
    }
    for (const datasets::DatasetItem& item : items) {
      decoded[item.name] =
          ApplyConversionFactor(item.name, name, pelkan_model, DecodeItem(*bytes, item));
    }
  }
  if (base::Error err = base::Join(errs)) return base::Fail(err);
  return decoded;
}

}  // namespace measurements
