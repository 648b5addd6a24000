/*
 * Names value kinds and builds and combines map trees: ValueAtPath wraps a value in nested
 * single-key maps, and Merge can lay such a tree over another, moving parts across.
 */
#include "components/config_loader/value.h"

#include <utility>

namespace config_loader {

std::string_view Value::KindName() const {
  // The order must match the alternatives of Value's variant, because index() selects the name.
  static constexpr std::string_view kNames[] = {"null",  "bool",   "int",  "uint",
                                                "float", "string", "list", "map"};
  return kNames[v_.index()];
}

void Merge(Value& into, Value incoming) {
  if (!into.IsMap() || !incoming.IsMap()) {
    into = std::move(incoming);
    return;
  }
  Value::Map& present = into.AsMap();
  for (auto& [key, value] : incoming.AsMap()) {
    auto it = present.find(key);
    if (it == present.end()) {
      present.emplace(key, std::move(value));
    } else {
      Merge(it->second, std::move(value));
    }
  }
}

Value ValueAtPath(std::string_view key_path, Value value) {
  // Build from the innermost key outwards so no recursion is needed.
  size_t end = key_path.size();
  while (true) {
    size_t dot = key_path.rfind('.', end == 0 ? 0 : end - 1);
    // For ".a" the second round has end 0 and rfind finds the leading dot again; without this
    // reset the loop would not end.
    if (end == 0) dot = std::string_view::npos;
    size_t start = dot == std::string_view::npos ? 0 : dot + 1;
    Value::Map level;
    level.emplace(std::string(key_path.substr(start, end - start)), std::move(value));
    value = Value(std::move(level));
    if (dot == std::string_view::npos) return value;
    end = dot;
  }
}

}  // namespace config_loader
