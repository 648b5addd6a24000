// The layered configuration loader: a record's own values, YAML files, prefixed environment
// variables and mapped environment variables, decoded leniently into any record type.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "components/base/error.h"
#include "components/config_loader/decoder.h"
#include "components/config_loader/environment.h"
#include "components/config_loader/file_system.h"
#include "components/config_loader/flag.h"
#include "components/config_loader/key_space.h"

namespace config_loader {

// LoadIntoWithEnvironment is LoadIntoMultiple with the environment as NAME=VALUE entries.
template <typename T>
base::Error LoadIntoWithEnvironment(T& record, std::string_view prefix, const FileSystem* fs,
                                    const std::vector<std::string>& config_file_paths,
                                    const std::optional<EnvMapping>& custom_env_to_config_mapping,
                                    const std::vector<std::string>& env) {
  auto space = BuildKeySpace(prefix, fs, config_file_paths, custom_env_to_config_mapping, env);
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
                             const std::vector<std::string>& config_file_paths,
                             const std::optional<EnvMapping>& custom_env_to_config_mapping) {
  return LoadIntoWithEnvironment(record, prefix, fs, config_file_paths,
                                 custom_env_to_config_mapping, ProcessEnvironment());
}

// LoadInto is LoadIntoMultiple with the one file of the operating system.
template <typename T>
base::Error LoadInto(T& record, std::string_view prefix, const std::string& path,
                     const std::optional<EnvMapping>& custom_env_to_config_mapping) {
  return LoadIntoMultiple(record, prefix, nullptr, {path}, custom_env_to_config_mapping);
}

// LoadIntoForService is LoadInto with the file named by the command-line option "config"
// (default /etc/zelk/<service_name>.yml) and the service name as the environment prefix. It
// gives the loading error, or else the usage when the command line asks for help or is malformed
// (see GetConfigFilePathFromFlag): the record is left alone then, and the caller writes the usage
// and exits with its status. Nothing (no usage) means the record is loaded.
template <typename T>
base::Result<std::optional<Usage>> LoadIntoForService(
    T& record, std::string_view service_name,
    const std::optional<EnvMapping>& custom_env_to_config_mapping) {
  ConfigFlag flag = GetConfigFilePathFromFlag(service_name);
  if (flag.usage) return std::move(flag.usage);
  if (base::Error err = LoadInto(record, service_name, flag.path, custom_env_to_config_mapping)) {
    return base::Fail(std::move(err));
  }
  return std::nullopt;
}

}  // namespace config_loader
