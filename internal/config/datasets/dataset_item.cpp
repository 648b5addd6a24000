/*
 * Checks the fields of one measurement for presence and range and collects the broken rules
 * instead of stopping at the first, so a user sees them together.
 */
#include "internal/config/datasets/dataset_item.h"

#include <vector>

namespace datasets {

namespace {
// Bits are counted within one byte, so 7 is the last index.
bool IsBitIndex(int64_t bit) { return bit >= 0 && bit <= 7; }
}  // namespace

base::Error DatasetItem::Validate() const {
  std::vector<base::Error> errs;
  if (name.empty()) errs.push_back(base::Error::New("dataset name required"));
  if (!type.Valid()) errs.push_back(base::Error::New("dataset type unsupported or invalid"));
  // A byte offset of 0 is the first byte and therefore accepted, despite the wording.
  if (byte_offset < 0) {
    errs.push_back(base::Error::New("dataset byte_offset must be greater than 0"));
  }
  if (!IsBitIndex(bit_offset)) {
    errs.push_back(base::Error::New("dataset bit_offset must be a bit index between 0 and 7"));
  }
  // The two validity members are checked separately and only when present, so an item with just
  // one of them passes.
  if (valid_byte_offset && *valid_byte_offset < 0) {
    errs.push_back(base::Error::New("dataset valid_byte_offset must be greater than 0"));
  }
  if (valid_bit_offset && !IsBitIndex(*valid_bit_offset)) {
    errs.push_back(
        base::Error::New("dataset valid_bit_offset must be a bit index between 0 and 7"));
  }
  return base::Join(errs);
}

}  // namespace datasets
