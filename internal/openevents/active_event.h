// ActiveEvent: one event that is open on a device.
#pragma once

#include <optional>
#include <string>

#include "components/message_format/builders/timestamp.h"

namespace openevents {

// ActiveEvent is an open event's code and, when known, its start. A plain value.
struct ActiveEvent {
  std::string eventCode;
  std::optional<builders::Instant> datetimeStart;
};

}  // namespace openevents
