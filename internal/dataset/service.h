// Service: the datasets and conversion parameters of every loaded pelkan model.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "components/base/error.h"
#include "internal/config/datasets/load_datasets_files.h"
#include "internal/dataset/conversion_data.h"
#include "internal/dataset/converted_number.h"

namespace dataset {

// ErrUnsupportedPelkanModel: both lookups wrap it when a model was not loaded.
inline constexpr base::Sentinel ErrUnsupportedPelkanModel{"unsupported pelkan model"};

// Service holds the datasets of every loaded model and their conversion parameters, computed
// once at construction. Immutable after construction: any number of threads may read it at
// once without locks.
class Service {
 public:
  // GetDatasets gives the model's datasets (never null), or an error wrapping
  // ErrUnsupportedPelkanModel.
  base::Result<const datasets::Datasets*> GetDatasets(std::string_view pelkan_model) const;

  // GetConversionData gives the model's conversions per dataset and measurement (never null),
  // or an error wrapping ErrUnsupportedPelkanModel.
  base::Result<const DatasetConversions*> GetConversionData(std::string_view pelkan_model) const;

  // PelkanModels gives the names of the loaded models, in order.
  std::vector<std::string> PelkanModels() const;

 private:
  friend Service NewService(const datasets::DatasetFiles& files);

  std::map<std::string, datasets::Datasets, std::less<>> pelkan_datasets_;
  std::map<std::string, DatasetConversions, std::less<>> pelkan_conversion_data_;
};

// NewService builds the service from the loaded datasets files; the file versions are not
// kept. Never fails; expressions that cannot be used are logged and left out.
Service NewService(const datasets::DatasetFiles& files);

}  // namespace dataset
