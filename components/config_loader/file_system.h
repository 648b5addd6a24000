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

// ReadOSFile reads a regular file of the operating system of at most 16 MiB; anything else
// (a directory, a pipe, a device, a larger file) is an error that names the path. Thread-safe.
base::Result<std::string> ReadOSFile(const std::string& path);

}  // namespace config_loader
