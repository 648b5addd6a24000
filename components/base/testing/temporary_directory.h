// TemporaryDirectory: a fresh directory for a test's files, removed with them at its end.
#pragma once

#include <filesystem>
#include <string_view>

namespace base::testing {

// TemporaryDirectory creates a directory of its own (mkdtemp) below parent, named from the
// prefix, and removes it with everything in it when it goes. A directory that cannot be
// created aborts the test program: no test may write its files elsewhere. Not thread-safe.
class TemporaryDirectory {
 public:
  explicit TemporaryDirectory(std::string_view prefix = "tovri_test",
                              const std::filesystem::path& parent = {});
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace base::testing
