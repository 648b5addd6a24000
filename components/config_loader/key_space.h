// BuildKeySpace: the layered key space of files and environment, before decoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/base/error.h"
#include "components/config_loader/environment.h"
#include "components/config_loader/file_system.h"
#include "components/config_loader/value.h"

namespace config_loader {

// BuildKeySpace merges, in this order, the YAML files (read from fs, or from the operating
// system when fs is null), the variables of env that carry the prefix's environment prefix and
// the variables named in the mapping. A file that cannot be read or parsed is an error only when
// no file could be loaded; the errors of all files are then joined.
base::Result<Value> BuildKeySpace(std::string_view prefix, const FileSystem* fs,
                                  const std::vector<std::string>& paths,
                                  const std::optional<EnvMapping>& mapping,
                                  const std::vector<std::string>& env);

}  // namespace config_loader
