// EnumerationFilesReader: selecting, reading, parsing and validating the files of one type.
#pragma once

#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/base/error.h"
#include "components/message_format/enumeration_files/config.h"
#include "components/message_format/enumeration_files/structure.h"

namespace enumeration_files {

// ErrEnumerationReadFailed: at least one file of a type could not be read, parsed or validated.
inline constexpr base::Sentinel ErrEnumerationReadFailed{"failed to read enumeration files"};
// ErrNoEnumerationFilesFound: no file of a type is configured.
inline constexpr base::Sentinel ErrNoEnumerationFilesFound{"no valid enumeration files were found"};

// EnumerationFilesReader turns paths into parsed, validated enumeration files. The function it
// wraps opens a path as a readable byte stream, so that another source can stand in for the
// file system. Thread-safe when the wrapped function is.
class EnumerationFilesReader {
 public:
  using Open = std::function<base::Result<std::unique_ptr<std::istream>>(const std::string& path)>;

  explicit EnumerationFilesReader(Open open) : open_(std::move(open)) {}

  // RetrieveByType reads the files whose "tovri_type" equals the type exactly, in configuration
  // order. Each failing file is logged ("failed to read file '<name>'") and the type then fails
  // as a whole with ErrEnumerationReadFailed and the failed names; a type without any file
  // fails with ErrNoEnumerationFilesFound.
  base::Result<std::vector<EnumerationV1>> RetrieveByType(const Enumerations& config,
                                                          std::string_view type) const;

  // ReadFile opens, parses and validates one file.
  base::Result<EnumerationV1> ReadFile(const std::string& path) const;

 private:
  Open open_;
};

// DefaultReader opens files read-only from the file system.
EnumerationFilesReader DefaultReader();

// CleanPath joins a base directory and a name with "/" and resolves repeated separators, "."
// and ".." lexically; an empty base leaves the cleaned name. Thread-safe.
std::string CleanPath(std::string_view base_directory, std::string_view name);

}  // namespace enumeration_files
