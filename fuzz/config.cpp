// The service configuration as start-up loads it: a YAML file read from the file system, the
// prefixed and the mapped environment variables, then the service's own validation. The input
// is the file's content, optionally followed by a NUL byte and NAME=VALUE entries, one a line.
#include "internal/config/config.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "components/config_loader/loader.h"
#include "fuzz/fuzz_support.h"
#include "internal/config/env_mapping.h"

namespace {

// The environment prefix of the service ("TOVRI_VEXA__").
constexpr std::string_view kServiceName = "tovri_vexa";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLogger();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::optional<config_loader::EnvMapping> kMapping =
      config::NewCustomEnvToConfigMapping();
  auto parts = fuzz::Split(fuzz::Input(data, size), '\0', 2);
  fuzz::InputFile().Set(parts[0]);
  std::vector<std::string> env;
  if (parts.size() > 1) {
    for (std::string_view entry : fuzz::Split(parts[1], '\n', 64)) env.emplace_back(entry);
  }
  config::Config record = config::NewConfig();
  base::Error err = config_loader::LoadIntoWithEnvironment(
      record, kServiceName, nullptr, {fuzz::InputFile().Path()}, kMapping, env);
  if (err) return 0;
  (void)record.features.cc_ethernet.IsTrue();
  (void)record.Validate();  // any outcome will do; only a crash is a finding
  return 0;
}
