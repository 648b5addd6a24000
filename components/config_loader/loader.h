// The layered configuration loader: a record's own values, YAML files, prefixed environment
// variables and mapped environment variables, decoded leniently into any record type.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/base/error.h"
#include "components/config_loader/decoder.h"
#include "components/config_loader/environment.h"
#include "components/config_loader/file_system.h"
#include "components/config_loader/flag.h"
#include "components/config_loader/key_space.h"

namespace config_loader {

// loadIntoWithEnvironment is LoadIntoMultiple with the environment as NAME=VALUE entries.
template <typename T>
base::Error loadIntoWithEnvironment(T& record, std::string_view prefix, const FileSystem* fs,
                                    const std::vector<std::string>& configFilePaths,
                                    const std::optional<EnvMapping>& customEnvToConfigMapping,
                                    const std::vector<std::string>& env) {
  auto space = BuildKeySpace(prefix, fs, configFilePaths, customEnvToConfigMapping, env);
  if (!space) return space.error();
  Decoder decoder;
  decoder.Decode(*space, record, "");
  return decoder.Err();
}

// LoadIntoMultiple fills the record in place from the files (read from fs, or from the
// operating system when fs is null) and the process environment; members for which no layer
// holds a value keep theirs. The error joins every problem, each naming its key. Call it while
// no other thread changes the environment.
template <typename T>
base::Error LoadIntoMultiple(T& record, std::string_view prefix, const FileSystem* fs,
                             const std::vector<std::string>& configFilePaths,
                             const std::optional<EnvMapping>& customEnvToConfigMapping) {
  return loadIntoWithEnvironment(record, prefix, fs, configFilePaths, customEnvToConfigMapping,
                                 ProcessEnvironment());
}

// LoadInto is LoadIntoMultiple with the one file of the operating system.
template <typename T>
base::Error LoadInto(T& record, std::string_view prefix, const std::string& path,
                     const std::optional<EnvMapping>& customEnvToConfigMapping) {
  return LoadIntoMultiple(record, prefix, nullptr, {path}, customEnvToConfigMapping);
}

// LoadIntoForService is LoadInto with the file named by the command-line option "config"
// (default /etc/zelk/<serviceName>.yml) and the service name as the environment prefix.
// A malformed command line ends the process (see getConfigFilePathFromFlag).
template <typename T>
base::Error LoadIntoForService(T& record, std::string_view serviceName,
                               const std::optional<EnvMapping>& customEnvToConfigMapping) {
  std::string path = getConfigFilePathFromFlag(serviceName);
  return LoadInto(record, serviceName, path, customEnvToConfigMapping);
}

}  // namespace config_loader
