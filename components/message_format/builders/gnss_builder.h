// GNSSBuilder: the position map ("gnss") of an event message.
#pragma once

#include <chrono>
#include <string>

#include "components/dynamic/value.h"
#include "components/message_format/builders/timestamp.h"

namespace builders {

// GNSSBuilder fills "latitude" and "longitude" (single precision, carried as AMQP float) and
// "measured". Build hands the map over and leaves the builder empty. Belongs to one thread.
class GNSSBuilder {
 public:
  GNSSBuilder& WithLatitude(float latitude);
  GNSSBuilder& WithLongitude(float longitude);
  template <typename Duration>
  GNSSBuilder& WithMeasuredTimestamp(std::chrono::sys_time<Duration> at) {
    return WithMeasuredText(TimestampText(at));
  }
  dynamic::Map Build();

 private:
  GNSSBuilder& WithMeasuredText(std::string text);

  dynamic::Map amqp_values_;
};

// NewGNSSBuilder gives a builder with an empty map.
inline GNSSBuilder NewGNSSBuilder() { return GNSSBuilder(); }

}  // namespace builders
