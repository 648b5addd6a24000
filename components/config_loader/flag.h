// The command-line option "config" that names the configuration file.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace config_loader {

// SetCommandLine sets the arguments that getConfigFilePathFromFlag parses, program name first.
// Without it the process's own command line is read. Call it before loading, from one thread.
void SetCommandLine(std::vector<std::string> args);
void SetCommandLine(int argc, const char* const* argv);

// ConfigFlag is the outcome of parsing the command line: the path, or the exit status that
// ends the process (0 after help, 2 for a malformed command line).
struct ConfigFlag {
  std::string path;
  std::optional<int> exit_status;
};

// parseConfigFlag reads the option "config" from args (program name first) with the usual
// option syntax: -config PATH, -config=PATH, one or two dashes, "--" or the first non-option
// argument ends the options. Help (-h, -help) and problems are written with the usage to diag.
ConfigFlag parseConfigFlag(const std::vector<std::string>& args, std::string_view serviceName,
                           std::ostream& diag);

// getConfigFilePathFromFlag gives the path of the option "config", /etc/zelk/<serviceName>.yml
// by default. Asking for help prints the usage to standard error and exits with status 0; an
// unknown option or one without its value prints the problem and the usage and exits with 2.
std::string getConfigFilePathFromFlag(std::string_view serviceName);

}  // namespace config_loader
