// ReadRegularFile: the content of a configuration-like file, refused unless it is a regular
// file within a size limit.
#pragma once

#include <cstddef>
#include <string>

#include "components/base/error.h"

namespace strict_yaml {

// kMaxFileSize is the largest file that the service reads as YAML.
inline constexpr size_t kMaxFileSize = size_t{16} << 20;

// ReadRegularFile reads the whole file at path. It checks the opened file itself before
// reading: a directory ("read <path>: Is a directory"), any other file that is not a regular
// file, such as a pipe or a device ("read <path>: not a regular file"), and a file larger than
// max_size, also one that grows while it is read ("read <path>: file larger than <max_size>
// bytes"), are errors. Opening never blocks. Every error names the path. Thread-safe.
base::Result<std::string> ReadRegularFile(const std::string& path, size_t max_size = kMaxFileSize);

}  // namespace strict_yaml
