// Host name resolution with a time limit, for connecting.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/base/context.h"
#include "components/base/error.h"

namespace amqp_connection {

// Resolve gives the numeric addresses of host for TCP, in the system's order of preference,
// waiting for the resolver only until ctx ends. A numeric host is given back as it is.
// Thread-safe.
base::Result<std::vector<std::string>> Resolve(const base::Context& ctx, const std::string& host,
                                               uint16_t port);

}  // namespace amqp_connection
