// FromAMQPValue: reads a sent message's AMQP values back into dynamic values, for the tests of
// the data services. The kinds map one to one, so a comparison also checks the AMQP types.
#pragma once

#include <proton/binary.hpp>
#include <proton/codec/vector.hpp>
#include <proton/scalar.hpp>
#include <proton/types.hpp>
#include <proton/uuid.hpp>
#include <proton/value.hpp>
#include <string>
#include <utility>
#include <vector>

#include "components/dynamic/value.h"

namespace amqp_connection {

// FromAMQPValue gives the dynamic value of the AMQP value; a type that the services never send
// (timestamp, symbol, array, described values and the like) comes back as the text
// "unexpected AMQP type <name>", so that a comparison fails visibly.
inline dynamic::Value FromAMQPValue(const proton::value& v) {
  switch (v.type()) {
    case proton::NULL_TYPE:
      return dynamic::Value();
    case proton::BOOLEAN:
      return proton::get<bool>(v);
    case proton::UBYTE:
      return proton::get<uint8_t>(v);
    case proton::USHORT:
      return proton::get<uint16_t>(v);
    case proton::UINT:
      return proton::get<uint32_t>(v);
    case proton::ULONG:
      return proton::get<uint64_t>(v);
    case proton::BYTE:
      return proton::get<int8_t>(v);
    case proton::SHORT:
      return proton::get<int16_t>(v);
    case proton::INT:
      return proton::get<int32_t>(v);
    case proton::LONG:
      return proton::get<int64_t>(v);
    case proton::FLOAT:
      return proton::get<float>(v);
    case proton::DOUBLE:
      return proton::get<double>(v);
    case proton::STRING:
      return proton::get<std::string>(v);
    case proton::LIST: {
      std::vector<proton::value> items;
      proton::get(v, items);
      dynamic::List list;
      for (const auto& item : items) list.push_back(FromAMQPValue(item));
      return list;
    }
    case proton::MAP: {
      std::vector<std::pair<proton::value, proton::value>> entries;
      proton::get(v, entries);
      dynamic::Map map;
      for (const auto& [key, value] : entries) {
        map.emplace_back(FromAMQPValue(key), FromAMQPValue(value));
      }
      return map;
    }
    default:
      return "unexpected AMQP type " + proton::type_name(v.type());
  }
}

// FromAMQPScalar is FromAMQPValue of a simple value, such as an application property.
inline dynamic::Value FromAMQPScalar(const proton::scalar& s) {
  return FromAMQPValue(proton::value(s));
}

}  // namespace amqp_connection
