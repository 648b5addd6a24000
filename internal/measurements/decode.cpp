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

bool measurementIsInvalid(const std::vector<uint8_t>& bytes, const datasets::DatasetItem& item) {
  const int64_t valid_byte = *item.ValidByteOffset;
  if (Outside(bytes, valid_byte)) {
    logger::Error(fmt::format("measurement valid byte offset outside of byte string bounds: {}[{}]",
                              item.Name, valid_byte));
    return true;
  }
  if (!BitIsSet(bytes, valid_byte, *item.ValidBitOffset)) {
    logger::Debug(fmt::format("measurement '{}' is invalid", item.Name));
    return true;
  }
  return false;
}

dynamic::Value decodeItem(const std::vector<uint8_t>& bytes, const datasets::DatasetItem& item) {
  if (item.ValidByteOffset && item.ValidBitOffset && measurementIsInvalid(bytes, item)) {
    return {};
  }
  if (Outside(bytes, item.ByteOffset)) {
    logger::Error(fmt::format("measurement byte offset outside of byte string bounds: {}[{}]",
                              item.Name, item.ByteOffset));
    return {};
  }
  const uint8_t byte = bytes[static_cast<size_t>(item.ByteOffset)];
  const std::string& type = item.Type.Text();
  if (type == datasets::MeasurementType::kBoolean)
    return BitIsSet(bytes, item.ByteOffset, item.BitOffset);
  if (type == datasets::MeasurementType::kInteger8) return static_cast<int8_t>(byte);
  if (type == datasets::MeasurementType::kUnsigned8) return byte;
  logger::Error(fmt::format("measurement type unknown for conversion: {}={}", item.Name, type));
  return {};
}

template <typename Raw>
dynamic::Value convertValue(const std::string& measurement, const dataset::ConversionData& data,
                            const dynamic::Value& value) {
  if (const Raw* raw = value.Get<Raw>()) return data.Convert(*raw);
  if (value.IsNull()) return {};
  logger::Error(fmt::format("incorrect value type found: {}", dynamic::TypeName(value)),
                {{"measurement", measurement}, {"value", dynamic::Format(value)}});
  return value;
}
template dynamic::Value convertValue<int8_t>(const std::string&, const dataset::ConversionData&,
                                             const dynamic::Value&);
template dynamic::Value convertValue<uint8_t>(const std::string&, const dataset::ConversionData&,
                                              const dynamic::Value&);

dynamic::Value Service::applyConversionFactor(const std::string& measurement,
                                              const std::string& dataset_name,
                                              const std::string& pelkan_model,
                                              dynamic::Value value) const {
  auto conversions = datasetService_->GetConversionData(pelkan_model);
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
  if (data.IncomingType.Text() == datasets::MeasurementType::kInteger8) {
    return convertValue<int8_t>(measurement, data, value);
  }
  if (data.IncomingType.Text() == datasets::MeasurementType::kUnsigned8) {
    return convertValue<uint8_t>(measurement, data, value);
  }
  logger::Warning(
      fmt::format("unknown measurement type to apply conversion factor to: {}", data.IncomingType),
      {{"measurement", measurement}, {"pelkanModel", pelkan_model}});
  return value;
}

base::Result<DecodedMeasurements> Service::decodeMeasurements(const std::string& pelkan_model,
                                                              const MeasurementSets& sets) const {
  auto model_datasets = datasetService_->GetDatasets(pelkan_model);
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
      decoded[item.Name] =
          applyConversionFactor(item.Name, name, pelkan_model, decodeItem(*bytes, item));
    }
  }
  if (base::Error err = base::Join(errs)) return base::Fail(err);
  return decoded;
}

}  // namespace measurements
