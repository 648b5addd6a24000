#include "components/metrics/prefix.h"

#include <array>
#include <cassert>

namespace metrics {

namespace {

constexpr std::array<std::string_view, 4> kPrefixTexts = {"FromRS", "ToRS", "FromZELK", "ToZELK"};

}  // namespace

std::string_view Text(Prefix prefix) {
  auto index = static_cast<size_t>(prefix);
  assert(index < kPrefixTexts.size());
  return index < kPrefixTexts.size() ? kPrefixTexts[index] : std::string_view();
}

std::string GetName(Prefix prefix, std::initializer_list<std::string_view> names) {
  std::string name(Text(prefix));
  for (std::string_view part : names) {
    name += '_';
    name += part;
  }
  return name;
}

}  // namespace metrics
