// ParseYAML: a YAML document into the key space.
#pragma once

#include <string_view>

#include "components/base/error.h"
#include "components/config_loader/value.h"

namespace config_loader {

// ParseYAML reads the first YAML document of the text into a map. Plain scalars take the kind
// that the YAML 1.2 core schema gives them (null, true/false, integers with the 0x and 0o
// prefixes, floating-point numbers with .inf and .nan), quoted scalars stay texts, and merge
// keys ("<<") are honoured. An empty document gives an empty map. A document that is no map,
// has duplicate or non-scalar keys, nests too deeply or expands to too many values is an error.
base::Result<Value> ParseYAML(std::string_view text);

// ResolvePlainScalar gives the value that an unquoted YAML scalar spells by the core schema.
Value ResolvePlainScalar(std::string_view text);

}  // namespace config_loader
