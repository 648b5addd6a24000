// ActiveEvent: one event that is open on a device.
#pragma once

#include <optional>
#include <string>

#include "components/message_format/builders/timestamp.h"

namespace openevents {

// ActiveEvent is an open event's code and, when known, its start. A plain value.
struct ActiveEvent {
  std::string event_code;
  std::optional<builders::Instant> datetime_start;
};

}  // namespace openevents
