// DecodePlan: the datasets of one pelkan model resolved once, to decode its measurement sets
// into the value slots of the enumeration files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "components/base/error.h"
#include "components/dynamic/value.h"
#include "components/message_format/enumeration_files/list_plan.h"
#include "internal/config/datasets/datasets.h"
#include "internal/dataset/conversion_data.h"
#include "internal/measurements/decode.h"
#include "internal/measurements/service.h"

namespace measurements {

// DecodePlan holds, for every dataset of a model in the datasets' order and every item of it in
// list order, how the item is read (its type resolved), how it is converted (its conversion
// data found) and the slot its value goes to. It refers to the datasets and conversion data,
// which must outlive it. Immutable after construction: any number of threads may decode by it
// at once.
class DecodePlan {
 public:
  // DecodePlan resolves the items of the model's datasets by its conversion data (or the error
  // that getting them gave) and the value slots of the enumeration files.
  DecodePlan(std::string pelkan_model, const datasets::Datasets& datasets,
             base::Result<const dataset::DatasetConversions*> conversions,
             const enumeration_files::ValueSlots& slots);

  // Decode decodes and converts every item of every set of the model that the sets carry, with
  // the log lines of each item in the datasets' order, and puts each value into its slot of
  // values (one per slot of the ValueSlots the plan was built with, null before): an item
  // decoded later overwrites the value of an earlier one of the same name, also with null.
  // Gives whether any item was decoded, or the Base64 errors of the sets joined. Thread-safe.
  base::Result<bool> Decode(const MeasurementSets& sets, std::span<dynamic::Value> values) const;

  // HasDataset tells whether the model has a dataset of the name. Thread-safe.
  bool HasDataset(std::string_view name) const;

 private:
  // Conversion is how an item's raw value is converted.
  enum class Conversion : uint8_t {
    kNone,           // kept: the dataset or the item has no conversion data
    kSigned,         // an INTEGER8 value into its number text
    kUnsigned,       // an UNSIGNED8 value into its number text
    kUnknownType,    // kept, with a warning: conversion data of another incoming type
    kNoConversions,  // null, with an error: the model's conversion data could not be had
  };

  static constexpr size_t kNoSlot = SIZE_MAX;

  struct Item {
    const datasets::DatasetItem* item = nullptr;
    RawKind raw = RawKind::kUnknown;
    Conversion conversion = Conversion::kNone;
    const dataset::ConversionData* data = nullptr;  // kSigned, kUnsigned, kUnknownType
    size_t slot = kNoSlot;  // kNoSlot: no file takes the value; decoded for its log lines only
  };

  struct Set {
    std::string_view name;
    std::vector<Item> items;
  };

  // Convert converts a decoded value with the log lines of conversion; keep false allows
  // leaving out the number text of a value that nothing takes.
  dynamic::Value Convert(const Item& item, dynamic::Value value, bool keep) const;

  std::string pelkan_model_;
  base::Error conversions_error_;  // why the model's conversion data could not be had
  std::vector<Set> sets_;          // in the datasets' order, that is by name
};

}  // namespace measurements
