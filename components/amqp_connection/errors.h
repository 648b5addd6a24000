// Error values of the AMQP transport; callers test them with base::Is through any wrapping.
#pragma once

#include "components/base/error.h"

namespace amqp_connection {

// ErrSend is the outer error of every send that got as far as the link and failed.
inline constexpr base::Sentinel ErrSend{"failed to send amqp message on address"};
// ErrNoConnection: the connection is down (not yet connected, or waiting for reconnection).
inline constexpr base::Sentinel ErrNoConnection{"no connection established with AMQP server"};
// ErrDestroyed: Close has been called.
inline constexpr base::Sentinel ErrDestroyed{"amqp connection instance destroyed"};
// ErrMaxTimeoutsHit: a send timed out and the count of timeouts reached its maximum.
inline constexpr base::Sentinel ErrMaxTimeoutsHit{"max timeouts hit"};
// ErrAMQPError: a send failed for a reason other than a timeout or a cancellation.
inline constexpr base::Sentinel ErrAMQPError{"amqp error detected"};

}  // namespace amqp_connection
