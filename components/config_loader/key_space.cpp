/*
 * Folds the configuration sources into a single map with Merge, so that a later layer overrides an
 * earlier one where they meet. File failures are collected and tolerated as long as one file
 * loads, whereas a failure in an environment layer ends the build at once.
 */
#include "components/config_loader/key_space.h"

#include <utility>

#include "components/config_loader/yaml_reader.h"

namespace config_loader {

namespace {

base::Result<Value> LoadFile(const FileSystem* fs, const std::string& path) {
  auto text = fs != nullptr ? fs->ReadFile(path) : ReadOSFile(path);
  if (!text) return base::Fail(text.error());
  auto parsed = ParseYAML(*text);
  // A read error passes through as it is, while a parse error gets the path added here so that
  // joined errors tell the files apart.
  if (!parsed) return base::Fail(base::Errorf("cannot parse {}: {}", path, parsed.error()));
  return parsed;
}

}  // namespace

base::Result<Value> BuildKeySpace(std::string_view prefix, const FileSystem* fs,
                                  const std::vector<std::string>& paths,
                                  const std::optional<EnvMapping>& mapping,
                                  const std::vector<std::string>& env) {
  Value space{Value::Map{}};
  std::vector<base::Error> file_errors;
  bool loaded = false;
  for (const std::string& path : paths) {
    auto file = LoadFile(fs, path);
    if (!file) {
      file_errors.push_back(file.error());
      continue;
    }
    Merge(space, std::move(*file));
    loaded = true;
  }
  // With no paths at all nothing is loaded but nothing has failed either, so the environment alone
  // fills the space.
  if (!loaded && !file_errors.empty()) return base::Fail(base::Join(file_errors));

  auto prefixed = PrefixedEnvLayer(env, EnvPrefix(prefix));
  if (!prefixed) return prefixed;
  Merge(space, std::move(*prefixed));
  if (mapping) {
    auto mapped = MappedEnvLayer(env, *mapping);
    if (!mapped) return mapped;
    Merge(space, std::move(*mapped));
  }
  return space;
}

}  // namespace config_loader
