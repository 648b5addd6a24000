#include "components/amqp_connection/amqp_value.h"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

#include <proton/binary.hpp>
#include <proton/codec/vector.hpp>
#include <proton/uuid.hpp>

namespace amqp_connection {
namespace {

proton::uuid toUuid(const dynamic::Uuid& u) {
  proton::uuid out;
  std::copy(u.data.begin(), u.data.end(), out.begin());
  return out;
}

proton::binary toBinary(const dynamic::Bytes& b) {
  return proton::binary(b.data.begin(), b.data.end());
}

}  // namespace

std::optional<proton::scalar> ToAMQPScalar(const dynamic::Value& v) {
  return std::visit(
      [](const auto& x) -> std::optional<proton::scalar> {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, dynamic::Null>) {
          return proton::scalar();
        } else if constexpr (std::is_same_v<T, dynamic::Bytes>) {
          return proton::scalar(toBinary(x));
        } else if constexpr (std::is_same_v<T, dynamic::Uuid>) {
          return proton::scalar(toUuid(x));
        } else if constexpr (std::is_same_v<T, dynamic::List> || std::is_same_v<T, dynamic::Map>) {
          return std::nullopt;
        } else {
          return proton::scalar(x);
        }
      },
      v.Raw());
}

proton::value ToAMQPValue(const dynamic::Value& v) {
  if (const auto* list = v.Get<dynamic::List>()) {
    // A vector of proton::value encodes as an AMQP list; a vector of one plain type would
    // become an AMQP array, which receivers decode differently.
    std::vector<proton::value> items;
    items.reserve(list->size());
    for (const auto& item : *list) items.push_back(ToAMQPValue(item));
    return proton::value(items);
  }
  if (const auto* map = v.Get<dynamic::Map>()) {
    // A vector of pairs encodes as an AMQP map in insertion order.
    std::vector<std::pair<proton::value, proton::value>> entries;
    entries.reserve(map->size());
    for (const auto& [key, value] : *map) entries.emplace_back(ToAMQPValue(key), ToAMQPValue(value));
    return proton::value(entries);
  }
  std::optional<proton::scalar> scalar = ToAMQPScalar(v);
  return proton::value(*scalar);
}

}  // namespace amqp_connection
