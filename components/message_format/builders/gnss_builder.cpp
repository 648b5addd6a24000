/*
 * Writes position entries into one map through SetEntry, so entries keep the order in which their
 * keys were first set. Build swaps in an empty map, ready for the next position.
 */
#include "components/message_format/builders/gnss_builder.h"

#include <utility>

#include "components/message_format/builders/map_entry.h"

namespace builders {

GNSSBuilder& GNSSBuilder::WithLatitude(float latitude) {
  SetEntry(amqp_values_, "latitude", latitude);
  return *this;
}

GNSSBuilder& GNSSBuilder::WithLongitude(float longitude) {
  SetEntry(amqp_values_, "longitude", longitude);
  return *this;
}

GNSSBuilder& GNSSBuilder::WithMeasuredText(std::string text) {
  SetEntry(amqp_values_, "measured", std::move(text));
  return *this;
}

dynamic::Map GNSSBuilder::Build() { return std::exchange(amqp_values_, {}); }

}  // namespace builders
