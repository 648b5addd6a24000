// Encoding of dynamic values as their AMQP 1.0 counterparts.
#pragma once

#include <optional>
#include <proton/scalar.hpp>
#include <proton/value.hpp>

#include "components/dynamic/value.h"

namespace amqp_connection {

// ToAMQPValue gives the AMQP value of v: integers keep their width and signedness, texts are
// AMQP strings, lists are AMQP lists (never arrays) and maps keep their keys and entry order.
proton::value ToAMQPValue(const dynamic::Value& v);
// SetAMQPValue makes out the AMQP value of v, as ToAMQPValue gives it, without a copy.
void SetAMQPValue(proton::value& out, const dynamic::Value& v);

// ToAMQPScalar gives the AMQP value of a simple v (null, boolean, number, text, bytes, UUID);
// none for lists and maps, which AMQP does not allow where only simple values go.
std::optional<proton::scalar> ToAMQPScalar(const dynamic::Value& v);

}  // namespace amqp_connection
