// DatasetsConfig: one entry of the "datasets" list of the service configuration.
#pragma once

#include <string>

namespace config {

// DatasetsConfig names the datasets file of one pelkan model.
struct DatasetsConfig {
  std::string Filepath;     // "filepath"
  std::string PelkanModel;  // "pelkan_model"

  template <typename V>
  void VisitFields(V&& visit) {
    visit("filepath", Filepath);
    visit("pelkan_model", PelkanModel);
  }
};

}  // namespace config
