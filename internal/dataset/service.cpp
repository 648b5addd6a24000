/*
 * Copies each model's datasets into one map and its computed conversions into a second, under the
 * same model names, then answers lookups from them. Both lookups return pointers into the
 * service's own maps, so a successful one copies nothing.
 */
#include "internal/dataset/service.h"

namespace dataset {

Service NewService(const datasets::DatasetFiles& files) {
  Service service;
  for (const auto& [model, file] : files) {
    service.pelkan_datasets_.emplace(model, file.datasets);
    service.pelkan_conversion_data_.emplace(model, FillConversionDataMapping(file.datasets));
  }
  return service;
}

base::Result<const datasets::Datasets*> Service::GetDatasets(std::string_view pelkan_model) const {
  // The map's std::less<> lets find take the view without building a std::string.
  auto found = pelkan_datasets_.find(pelkan_model);
  if (found == pelkan_datasets_.end()) {
    return base::Fail(base::Errorf("{}: no datasets for pelkan model '{}' found",
                                   ErrUnsupportedPelkanModel, pelkan_model));
  }
  // The pointer aims at the map's element and must not be used after the service is destroyed.
  return &found->second;
}

base::Result<const DatasetConversions*> Service::GetConversionData(
    std::string_view pelkan_model) const {
  auto found = pelkan_conversion_data_.find(pelkan_model);
  if (found == pelkan_conversion_data_.end()) {
    return base::Fail(base::Errorf("{}: no conversion data for pelkan model '{}' found",
                                   ErrUnsupportedPelkanModel, pelkan_model));
  }
  return &found->second;
}

std::vector<std::string> Service::PelkanModels() const {
  std::vector<std::string> models;
  models.reserve(pelkan_datasets_.size());
  for (const auto& [model, datasets] : pelkan_datasets_) models.push_back(model);
  return models;
}

}  // namespace dataset
