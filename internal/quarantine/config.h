// Config: where the quarantine keeps its entries and how much it may keep.
#pragma once

#include <cstdint>
#include <string>

#include "components/base/error.h"

namespace quarantine {

// Config is the quarantine's section. A value; thread-compatible.
struct Config {
  std::string directory;   // an absolute path; made at start when it is missing
  int64_t size_limit = 0;  // bytes; the entries' files together never take more
};

// Check gives every reason why the configuration cannot be used, one per line, or nothing: an
// empty directory, a directory that is not an absolute path, a size limit of zero or less.
base::Error Check(const Config& config);

}  // namespace quarantine
