// ConfigJSON: the "amqp" section as shown to operators, without credentials.
#pragma once

#include <string>

#include "components/amqp_connection/config.h"

namespace amqp_connection {

// ConfigJSON renders the section as a JSON object with "Url" (user information left out),
// "Authentication", "SendTimeout", "ReceiveTimeout", "AcceptMessageTimeout" (durations in
// nanoseconds), "MaxTimeoutsUntilReconnect", "Identifier" and "DebugTLS". The credential, the
// secret and "max_failures_until_reconnect" never appear. Thread-safe.
std::string ConfigJSON(const Config& config);

}  // namespace amqp_connection
