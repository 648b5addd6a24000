// ItemBuilder: dataset items for the tests of the packages that read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "internal/config/datasets/dataset_item.h"
#include "internal/config/datasets/measurement_type.h"

namespace datasets {

// ItemBuilder builds a DatasetItem from its name and type and the members a test is about;
// every other member stays as in DatasetItem{} (byte 0, bit 0, no validity bit, no
// conversion). It converts to the item where one is expected:
//   DatasetItem speed = ItemBuilder("speed", "UNSIGNED8").At(2).Converted("(500 - 0) / 255");
class ItemBuilder {
 public:
  ItemBuilder(std::string name, MeasurementType type) {
    item_.name = std::move(name);
    item_.type = std::move(type);
  }

  // At places the value: its byte, and the bit of a BOOLEAN (0 = least significant).
  ItemBuilder& At(int64_t byte_offset, int64_t bit_offset = 0) {
    item_.byte_offset = byte_offset;
    item_.bit_offset = bit_offset;
    return *this;
  }
  // ValidAt places the validity bit; either part may stay empty, as when its key is absent.
  ItemBuilder& ValidAt(std::optional<int64_t> byte_offset, std::optional<int64_t> bit_offset) {
    item_.valid_byte_offset = byte_offset;
    item_.valid_bit_offset = bit_offset;
    return *this;
  }
  // Converted sets the conversion expression, "(a - b) / c".
  ItemBuilder& Converted(std::string expression) {
    item_.conversion_factor = std::move(expression);
    return *this;
  }

  operator DatasetItem() const { return item_; }  // NOLINT(google-explicit-constructor)

 private:
  DatasetItem item_;
};

}  // namespace datasets
