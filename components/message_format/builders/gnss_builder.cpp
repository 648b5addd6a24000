#include "components/message_format/builders/gnss_builder.h"

#include <utility>

#include "components/message_format/builders/map_entry.h"

namespace builders {

GNSSBuilder& GNSSBuilder::WithLatitude(float latitude) {
  SetEntry(amqpValues_, "latitude", latitude);
  return *this;
}

GNSSBuilder& GNSSBuilder::WithLongitude(float longitude) {
  SetEntry(amqpValues_, "longitude", longitude);
  return *this;
}

GNSSBuilder& GNSSBuilder::WithMeasuredText(std::string text) {
  SetEntry(amqpValues_, "measured", std::move(text));
  return *this;
}

dynamic::Map GNSSBuilder::Build() { return std::exchange(amqpValues_, {}); }

}  // namespace builders
