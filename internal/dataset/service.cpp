#include "internal/dataset/service.h"

namespace dataset {

Service NewService(const datasets::DatasetFiles& files) {
  Service service;
  for (const auto& [model, file] : files) {
    service.pelkanDatasets.emplace(model, file.Datasets);
    service.pelkanConversionData.emplace(model, fillConversionDataMapping(file.Datasets));
  }
  return service;
}

base::Result<const datasets::Datasets*> Service::GetDatasets(std::string_view pelkan_model) const {
  auto found = pelkanDatasets.find(pelkan_model);
  if (found == pelkanDatasets.end()) {
    return base::Fail(base::Errorf("{}: no datasets for pelkan model '{}' found",
                                   ErrUnsupportedPelkanModel, pelkan_model));
  }
  return &found->second;
}

base::Result<const DatasetConversions*> Service::GetConversionData(
    std::string_view pelkan_model) const {
  auto found = pelkanConversionData.find(pelkan_model);
  if (found == pelkanConversionData.end()) {
    return base::Fail(base::Errorf("{}: no conversion data for pelkan model '{}' found",
                                   ErrUnsupportedPelkanModel, pelkan_model));
  }
  return &found->second;
}

}  // namespace dataset
