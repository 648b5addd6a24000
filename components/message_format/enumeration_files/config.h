// Enumerations: the "enumerations" section of the service configuration.
#pragma once

#include <string>
#include <vector>

#include "components/base/duration.h"

namespace enumeration_files {

// EnumerationFile names one enumeration file and the data service it is for.
struct EnumerationFile {
  std::string Name;            // "name", relative to the base directory
  std::string TovriType;       // "tovri_type": "measurements" or "counters"
  base::Duration Frequency{};  // "frequency"; accepted, not used

  template <typename V>
  void VisitFields(V&& visit) {
    visit("name", Name);
    visit("tovri_type", TovriType);
    visit("frequency", Frequency);
  }
};

// Enumerations is the section.
struct Enumerations {
  std::string BaseDirectory;           // "base_directory"
  std::vector<EnumerationFile> Files;  // "files"

  template <typename V>
  void VisitFields(V&& visit) {
    visit("base_directory", BaseDirectory);
    visit("files", Files);
  }
};

}  // namespace enumeration_files
