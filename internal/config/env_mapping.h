// The environment variables of the on-board platform that set configuration keys.
#pragma once

#include <map>
#include <string>

namespace config {

// NewCustomEnvToConfigMapping gives the map from variable name to key path whose variables win
// over the file and over the prefixed variables.
std::map<std::string, std::string> NewCustomEnvToConfigMapping();

}  // namespace config
