// Reading a request body into a JSON value, and looking up object keys the documents' way.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

#include "components/base/error.h"
#include "internal/api/http/errors.h"

namespace api_http {

// kMaxJSONDepth bounds the nesting of arrays and objects in a body. The documents need a
// handful of levels; the bound keeps hostile bodies from costing more than their size.
inline constexpr size_t kMaxJSONDepth = 1000;

// parseFirstValue reads the first JSON value of the text; whatever follows it is not read.
// An empty or truncated value, invalid JSON or UTF-8, and nesting deeper than kMaxJSONDepth
// are errors (with the ErrDecode identity). Thread-safe.
base::Result<nlohmann::json> parseFirstValue(std::string_view text);

// findKey gives the member of the object whose key is exactly key, or else the one whose key
// equals it without regard to letter case (of several, the key that sorts first by its
// bytes), or nullptr. The object must be a JSON object. Thread-safe.
const nlohmann::json* findKey(const nlohmann::json& object, std::string_view key);
nlohmann::json* findKey(nlohmann::json& object, std::string_view key);

// equalFold tells whether text equals the ASCII name without regard to letter case, also
// counting the two non-ASCII letters that fold to ASCII ones (U+017F as "s", U+212A as "k").
bool equalFold(std::string_view text, std::string_view name);

}  // namespace api_http
