// The command-line option "config" that names the configuration file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace config_loader {

// SetCommandLine sets the arguments that GetConfigFilePathFromFlag parses, program name first.
// Without it the process's own command line is read. Call it before loading, from one thread.
void SetCommandLine(std::vector<std::string> args);
void SetCommandLine(int argc, const char* const* argv);

// Usage is what a command line gets instead of a path when it asks for help or is malformed:
// the text for standard error (the problem, if any, then the usage) and the status that the
// process exits with (0 after help, 2 for a malformed command line).
struct Usage {
  std::string text;
  int exit_status = 0;
};

// ConfigFlag is the outcome of parsing the command line: the path, or the usage when the
// command line asks for help or is malformed.
struct ConfigFlag {
  std::string path;
  std::optional<Usage> usage;
};

// ParseConfigFlag reads the option "config" from args (program name first) with the usual
// option syntax: -config PATH, -config=PATH, one or two dashes, "--" or the first non-option
// argument ends the options. Help (-h, -help) and problems give the usage.
ConfigFlag ParseConfigFlag(const std::vector<std::string>& args, std::string_view service_name);

// GetConfigFilePathFromFlag gives the path of the option "config", /etc/zelk/<service_name>.yml
// by default, parsed from the command line of SetCommandLine, else of the process. Asking for
// help gives the usage with exit status 0; an unknown option or one without its value gives the
// problem and the usage with exit status 2. Writing the usage and exiting is the caller's part.
ConfigFlag GetConfigFilePathFromFlag(std::string_view service_name);

}  // namespace config_loader
