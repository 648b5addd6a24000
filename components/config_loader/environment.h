// The environment layers of the key space: prefixed variables and mapped variables.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "components/base/error.h"
#include "components/config_loader/value.h"

namespace config_loader {

// EnvMapping maps an environment variable's exact name to a key path ("amqp.url").
using EnvMapping = std::map<std::string, std::string>;

// ProcessEnvironment gives the process environment as NAME=VALUE entries.
std::vector<std::string> ProcessEnvironment();

// EnvPrefix gives the prefix followed by "__", upper-cased; empty for an empty prefix.
std::string EnvPrefix(std::string_view prefix);

// PrefixedEnvLayer gives the key space of the entries that begin with env_prefix (compared
// case-sensitively): the rest of the name lower-cased, "__" read as ".", the value as a text.
// A key path of more than kMaxDepth keys is an error.
base::Result<Value> PrefixedEnvLayer(const std::vector<std::string>& env,
                                     std::string_view env_prefix);

// MappedEnvLayer gives the key space of the entries whose exact name the mapping holds: the
// mapped key path gets the value as a text. A key path of more than kMaxDepth keys is an error.
base::Result<Value> MappedEnvLayer(const std::vector<std::string>& env, const EnvMapping& mapping);

}  // namespace config_loader
