// SetEntry: the keyed assignment that the body builders use on their maps.
#pragma once

#include <string>
#include <utility>

#include "components/dynamic/value.h"

namespace builders {

// SetEntry sets the text key of the map to the value, replacing an earlier entry of the key in
// its place, or appending a new one.
inline void SetEntry(dynamic::Map& map, const std::string& key, dynamic::Value value) {
  for (auto& [k, v] : map) {
    const std::string* text = k.Get<std::string>();
    if (text != nullptr && *text == key) {
      v = std::move(value);
      return;
    }
  }
  map.emplace_back(dynamic::Value(key), std::move(value));
}

}  // namespace builders
