// Config: where the quarantine keeps its entries and how much it may keep.
#pragma once

#include <cstdint>
#include <string>

#include "components/base/error.h"

namespace quarantine {

// kMaxSizeLimitInMB bounds the section's size limit: 1 TiB, far above any disk of a train
// computer, and well within the bytes that an int64_t holds.
inline constexpr int64_t kMaxSizeLimitInMB = int64_t{1} << 20;

// kBytesPerMB is what one MB of the section's size limit means: a MiB.
inline constexpr int64_t kBytesPerMB = int64_t{1} << 20;

// Section is the "quarantine" section of the service configuration, as written: the service
// keeps nothing when it is absent. A value.
struct Section {
  std::string directory;         // "directory"
  int64_t size_limit_in_mb = 0;  // "size_limit_in_mb"

  template <typename V>
  void VisitFields(V&& visit) {
    visit("directory", directory);
    visit("size_limit_in_mb", size_limit_in_mb);
  }
};

// Config is the quarantine's section. A value; thread-compatible.
struct Config {
  std::string directory;   // an absolute path; made at start when it is missing
  int64_t size_limit = 0;  // bytes; the entries' files together never take more
};

// Check gives every reason why the configuration cannot be used, one per line, or nothing: an
// empty directory, a directory that is not an absolute path, a size limit of zero or less.
base::Error Check(const Config& config);

// NewConfig gives the configuration of the section, the size limit in bytes, or every reason
// why it cannot be used, one per line: Check's reasons for the directory, then a size limit
// that is not one of 1 to kMaxSizeLimitInMB ("quarantine size_limit_in_mb must be more than 0
// and at most 1048576: 0"). Whether the directory can be made or written is not checked: the
// service serves on without it and counts the entries that it cannot write.
base::Result<Config> NewConfig(const Section& section);

}  // namespace quarantine
