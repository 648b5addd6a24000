// DatasetItem: where one measurement lies in a measurement set and how it is converted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "components/base/error.h"
#include "internal/config/datasets/measurement_type.h"

namespace datasets {

// DatasetItem is one measurement of a dataset, as read from a datasets file. The optional
// members stay empty when their key is absent, which is not the same as 0. A plain value type.
struct DatasetItem {
  std::string name{};       // "name": key of the decoded value
  MeasurementType type{};   // "type"
  int64_t byte_offset = 0;  // "byte_offset": byte holding the value
  int64_t bit_offset = 0;   // "bit_offset": bit of a BOOLEAN, 0 = least significant
  std::optional<int64_t> valid_byte_offset{};  // "valid_byte_offset": byte of the validity bit
  std::optional<int64_t> valid_bit_offset{};   // "valid_bit_offset": the validity bit
  std::string conversion_factor{};             // "conversion_factor": "(a - b) / c"; empty: none
  std::optional<float> min_value{};            // "min_value": kept, not used
  std::optional<float> max_value{};            // "max_value": replaces "a" of the expression
  int64_t decimal_places = 0;                  // "decimal_places": digits of a converted value
  std::optional<float> offset{};               // "offset": engineering value of raw 0

  // Validate checks every rule of one item and gives all broken ones joined, one message per
  // line, in rule order; no error when the item passes. Thread-safe.
  base::Error Validate() const;
};

}  // namespace datasets
