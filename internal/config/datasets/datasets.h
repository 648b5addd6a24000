// Datasets: the datasets of one pelkan model, and the content of one datasets file.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "components/base/error.h"
#include "internal/config/datasets/dataset_item.h"

namespace datasets {

// Datasets maps a dataset name (the measurement-set type) to its items in decoding order.
using Datasets = std::map<std::string, std::vector<DatasetItem>>;

// DatasetFile is the content of one datasets file. A plain value type.
struct DatasetFile {
  std::string version{};          // "version": kept, not interpreted
  datasets::Datasets datasets{};  // "datasets"
};

// Validate checks every item of every dataset. Each failing item contributes
// "invalid dataset at <name>[<index>]: <item errors>"; the result joins them one per line, or is
// empty when every item passes. Thread-safe.
base::Error Validate(const Datasets& datasets);

}  // namespace datasets
