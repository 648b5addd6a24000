// Inject: copies the caller's trace context into an outgoing message.
#pragma once

#include <proton/message.hpp>

#include "components/base/context.h"

namespace amqp_connection {

// Inject asks the process-wide text-map propagator for the trace context of ctx and writes
// it into the message: "traceparent" as the correlation-id, every other entry as the message
// annotation "_trace_" + name. Without a propagator, when it writes nothing, or when the message
// has no properties section, the message stays as it is. Thread-safe for distinct messages.
void Inject(const base::Context& ctx, proton::message& message);

}  // namespace amqp_connection
