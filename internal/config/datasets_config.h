// DatasetsConfig: one entry of the "datasets" list of the service configuration.
#pragma once

#include <string>

namespace config {

// DatasetsConfig names the datasets file of one pelkan model.
struct DatasetsConfig {
  std::string filepath;      // "filepath"
  std::string pelkan_model;  // "pelkan_model"

  template <typename V>
  void VisitFields(V&& visit) {
    visit("filepath", filepath);
    visit("pelkan_model", pelkan_model);
  }
};

}  // namespace config
