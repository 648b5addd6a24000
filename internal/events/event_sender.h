// SendEventMessage: the envelope and link shared by event and open-events messages.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "components/amqp_connection/connection.h"
#include "components/base/context.h"
#include "components/base/duration.h"
#include "components/base/error.h"
#include "components/dynamic/value.h"

namespace events {

// EventMessage is what differs between the two kinds of event message.
struct EventMessage {
  std::string_view message_type;  // "tovri-message-type": "event" or "openevents"
  base::Duration ttl;
  std::chrono::system_clock::time_point created;  // creation-time, the body's "created" too
  dynamic::Value payload;
};

// SendEventMessage wraps the payload in the durable event envelope of the train's events
// address and sends it on the events link. The error is the rolling-stock number's parse error,
// the builder's error, or the connection's send error unchanged. Thread-safe.
base::Error SendEventMessage(amqp_connection::Connection& conn, const base::Context& ctx,
                             const std::string& rolling_stock_number, int64_t sequence_number,
                             EventMessage message);

}  // namespace events
