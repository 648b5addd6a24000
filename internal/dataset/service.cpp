#include "internal/dataset/service.h"

namespace dataset {

Service NewService(const datasets::DatasetFiles& files) {
  Service service;
  for (const auto& [model, file] : files) {
    service.pelkanDatasets_.emplace(model, file.Datasets);
    service.pelkanConversionData_.emplace(model, fillConversionDataMapping(file.Datasets));
  }
  return service;
}

base::Result<const datasets::Datasets*> Service::GetDatasets(std::string_view pelkan_model) const {
  auto found = pelkanDatasets_.find(pelkan_model);
  if (found == pelkanDatasets_.end()) {
    return base::Fail(base::Errorf("{}: no datasets for pelkan model '{}' found",
                                   ErrUnsupportedPelkanModel, pelkan_model));
  }
  return &found->second;
}

base::Result<const DatasetConversions*> Service::GetConversionData(
    std::string_view pelkan_model) const {
  auto found = pelkanConversionData_.find(pelkan_model);
  if (found == pelkanConversionData_.end()) {
    return base::Fail(base::Errorf("{}: no conversion data for pelkan model '{}' found",
                                   ErrUnsupportedPelkanModel, pelkan_model));
  }
  return &found->second;
}

}  // namespace dataset
