// The program's own options beside the configuration loader's "config": -check-config, and
// -replay with -to.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "components/config_loader/flag.h"

namespace tovri_vexa {

// CommandLine is the command line taken apart: whether the configuration is only to be checked,
// the quarantine directory to replay and where to, the arguments left for the configuration
// loader (program name first, the program's own options taken out), and the usage when the
// program's own options are malformed.
struct CommandLine {
  bool check_config = false;
  std::optional<std::string> replay;     // -replay DIR: the quarantine directory
  std::optional<std::string> replay_to;  // -to URL: the running service's base URL
  std::vector<std::string> config_args;
  std::optional<config_loader::Usage> usage;
};

// ParseCommandLine takes -check-config, -replay and -to out of the options, with the usual
// option syntax: one or two dashes; -check-config with an optional =VALUE among 1 t T TRUE true
// True 0 f F FALSE false False; -replay DIR or -replay=DIR, -to URL or -to=URL, the later one
// winning. It walks the options as far as the loader's parser would: up to "--", the first
// argument that is no option, or the first option that is none of the program's nor -config,
// which the loader then reports. The value of "-config PATH", "-replay DIR" and "-to URL" is
// never taken for an option. The usage (exit status 2) comes with a -check-config value that is
// no boolean, -replay or -to without a value or with an empty one, -to without -replay, and
// -replay with -check-config.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// WithOwnOptions gives the loader's usage text (after help or a malformed command line) with the
// lines of -check-config, -replay and -to added, so that the usage lists every option of the
// program.
config_loader::Usage WithOwnOptions(config_loader::Usage usage);

}  // namespace tovri_vexa
