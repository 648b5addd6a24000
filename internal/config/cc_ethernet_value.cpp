/*
 * Decides whether the switch is on by looking up a lower-cased copy of its text, as a whole, in a
 * fixed list.
 */
#include "internal/config/cc_ethernet_value.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace config {

namespace {

// Entries must be lower case, or IsTrue can never match them.
constexpr std::array<std::string_view, 2> kValidBooleanEnvironmentValues = {"true", "yes"};

}  // namespace

bool CCEthernetValue::IsTrue() const {
  std::string lower(*this);
  // Takes unsigned char, as std::tolower is undefined for negative values other than EOF.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(kValidBooleanEnvironmentValues.begin(), kValidBooleanEnvironmentValues.end(),
                   lower) != kValidBooleanEnvironmentValues.end();
}

}  // namespace config
