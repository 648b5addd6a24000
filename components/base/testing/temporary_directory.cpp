#include "components/base/testing/temporary_directory.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

namespace base::testing {

TemporaryDirectory::TemporaryDirectory(std::string_view prefix,
                                       const std::filesystem::path& parent) {
  std::error_code err;
  // The system's directory honours TMPDIR.
  std::filesystem::path base = parent.empty() ? std::filesystem::temp_directory_path(err) : parent;
  std::string pattern = (base / (std::string(prefix) + "_XXXXXX")).string();
  if (err || ::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "cannot create a temporary directory %s: %s\n", pattern.c_str(),
                 err ? err.message().c_str() : std::strerror(errno));
    std::abort();
  }
  path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;  // what a test left unremovable stays; the next test has its own
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace base::testing
