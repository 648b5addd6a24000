// FileSystem: the read-only file access of the configuration loader.
#pragma once

#include <string>

#include "components/base/error.h"

namespace config_loader {

// FileSystem reads whole files; an implementation may serve them from anywhere. ReadFile may be
// called from the loading thread only, unless the implementation says otherwise.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual base::Result<std::string> ReadFile(const std::string& path) const = 0;
};

// ReadOSFile reads a file of the operating system; an error names the path. Thread-safe.
base::Result<std::string> ReadOSFile(const std::string& path);

}  // namespace config_loader
