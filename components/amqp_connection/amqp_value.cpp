#include "components/amqp_connection/amqp_value.h"

#include <algorithm>
#include <proton/binary.hpp>
#include <proton/codec/encoder.hpp>
#include <proton/null.hpp>
#include <proton/uuid.hpp>
#include <type_traits>
#include <utility>
#include <vector>

namespace amqp_connection {
namespace {

proton::uuid ToUuid(const dynamic::Uuid& u) {
  proton::uuid out;
  std::copy(u.data.begin(), u.data.end(), out.begin());
  return out;
}

proton::binary ToBinary(const dynamic::Bytes& b) {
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
          return proton::scalar(ToBinary(x));
        } else if constexpr (std::is_same_v<T, dynamic::Uuid>) {
          return proton::scalar(ToUuid(x));
        } else if constexpr (std::is_same_v<T, dynamic::List> || std::is_same_v<T, dynamic::Map>) {
          return std::nullopt;
        } else {
          return proton::scalar(x);
        }
      },
      v.Raw());
}

namespace {

// Encode writes v into the encoder: the whole tree into one value, with no value of its own
// for each node.
void Encode(proton::codec::encoder& e, const dynamic::Value& v) {
  if (const auto* list = v.Get<dynamic::List>()) {
    // An AMQP list, whatever its items: a list of one plain type must not become an AMQP
    // array, which receivers decode differently.
    e << proton::codec::start::list();
    for (const auto& item : *list) Encode(e, item);
    e << proton::codec::finish();
    return;
  }
  if (const auto* map = v.Get<dynamic::Map>()) {
    // An AMQP map in insertion order.
    e << proton::codec::start::map();
    for (const auto& [key, value] : *map) {
      Encode(e, key);
      Encode(e, value);
    }
    e << proton::codec::finish();
    return;
  }
  // Each simple value goes straight into the encoder, with no scalar (and for a text no copy)
  // of its own; the bytes on the wire are those of ToAMQPScalar's value.
  std::visit(
      [&e](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, dynamic::Null>) {
          e << proton::null();
        } else if constexpr (std::is_same_v<T, dynamic::Bytes>) {
          e << ToBinary(x);
        } else if constexpr (std::is_same_v<T, dynamic::Uuid>) {
          e << ToUuid(x);
        } else if constexpr (!std::is_same_v<T, dynamic::List> &&
                             !std::is_same_v<T, dynamic::Map>) {
          e << x;
        }
      },
      v.Raw());
}

}  // namespace

proton::value ToAMQPValue(const dynamic::Value& v) {
  proton::value out;
  SetAMQPValue(out, v);
  return out;
}

void SetAMQPValue(proton::value& out, const dynamic::Value& v) {
  out.clear();
  proton::codec::encoder e(out);
  Encode(e, v);
}

}  // namespace amqp_connection
