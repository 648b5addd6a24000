/*
 * Runs the item checks over a whole map and labels each failure with dataset name and zero-based
 * index, in name order.
 */
#include "internal/config/datasets/datasets.h"

namespace datasets {

base::Error Validate(const Datasets& datasets) {
  std::vector<base::Error> errs;
  for (const auto& [name, items] : datasets) {
    for (size_t index = 0; index < items.size(); ++index) {
      if (base::Error err = items[index].Validate()) {
        errs.push_back(base::Errorf("invalid dataset at {}[{}]: {}", name, index, err));
      }
    }
  }
  return base::Join(errs);
}

}  // namespace datasets
