// Message: one message to shore as a data service hands it to the sender, before its envelope.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "components/base/error.h"
#include "components/dynamic/value.h"
#include "components/logger/logger.h"

namespace shore {

// Kind is the kind of a message to shore. Each kind has its link, address, lifetime and log
// lines; events and open events share the events link and address.
enum class Kind : uint8_t { kMeasurements, kCounters, kEvent, kOpenEvents };

// Message is one message to shore before its envelope, and what the sender's log lines and
// metrics say of it. A plain value.
struct Message {
  Kind kind = Kind::kMeasurements;
  // sequence_number is the request document's, the "sequence" application property.
  int64_t sequence_number = 0;
  // created is the message's creation-time, the instant that the body's "created" holds.
  std::chrono::system_clock::time_point created{};
  // payload is the body, or why it could not be built (then nothing is sent).
  base::Result<dynamic::Value> payload;
  // start is when the service began to handle the message: the send's duration counts from it.
  std::chrono::steady_clock::time_point start{};
  // enumeration is the identifier of the enumeration file of a measurements or counters
  // message; it must outlive the send.
  std::string_view enumeration;
  // log_fields follow "rsuNumber" in the log lines of an event message.
  logger::Fields log_fields;
};

}  // namespace shore
