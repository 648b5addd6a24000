/*
 * Builds titles by appending a prefix's text and then each name with a "_" before it.
 */
#include "components/metrics/prefix.h"

#include <array>
#include <cassert>

namespace metrics {

namespace {

// Indexed by the enumerator's value, so the order must match Prefix: kFromZELK is 2 and finds
// "FromZELK".
constexpr std::array<std::string_view, 4> kPrefixTexts = {"FromRS", "ToRS", "FromZELK", "ToZELK"};

}  // namespace

std::string_view Text(Prefix prefix) {
  auto index = static_cast<size_t>(prefix);
  assert(index < kPrefixTexts.size());
  // Without asserts, a value such as 4 gives an empty text.
  return index < kPrefixTexts.size() ? kPrefixTexts[index] : std::string_view();
}

std::string GetName(Prefix prefix, std::initializer_list<std::string_view> names) {
  std::string name;
  AppendName(name, prefix, names);
  return name;
}

void AppendName(std::string& out, Prefix prefix, std::initializer_list<std::string_view> names) {
  out += Text(prefix);
  for (std::string_view part : names) {
    out += '_';
    out += part;
  }
}

}  // namespace metrics
