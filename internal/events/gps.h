// GPS: the position of a condition-monitoring event.
#pragma once

#include "components/message_format/builders/timestamp.h"

namespace events {

// GPS is the position at which an event was measured. A plain value.
struct GPS {
  float latitude = 0;
  float longitude = 0;
  builders::Instant time_stamp{};
};

// NewGPS gives the position with its measuring time.
inline GPS NewGPS(float latitude, float longitude, builders::Instant time_stamp) {
  return GPS{.latitude = latitude, .longitude = longitude, .time_stamp = time_stamp};
}

}  // namespace events
