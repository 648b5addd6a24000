// Enumerations: the "enumerations" section of the service configuration.
#pragma once

#include <string>
#include <vector>

#include "components/base/duration.h"

namespace enumeration_files {

// EnumerationFile names one enumeration file and the data service it is for.
struct EnumerationFile {
  std::string name;            // "name", relative to the base directory
  std::string tovri_type;      // "tovri_type": "measurements" or "counters"
  base::Duration frequency{};  // "frequency"; accepted, not used

  template <typename V>
  void VisitFields(V&& visit) {
    visit("name", name);
    visit("tovri_type", tovri_type);
    visit("frequency", frequency);
  }
};

// Enumerations is the section.
struct Enumerations {
  std::string base_directory;          // "base_directory"
  std::vector<EnumerationFile> files;  // "files"

  template <typename V>
  void VisitFields(V&& visit) {
    visit("base_directory", base_directory);
    visit("files", files);
  }
};

}  // namespace enumeration_files
