// DeliveryOf: the C delivery behind a tracker.
#pragma once

#include <proton/tracker.hpp>

struct pn_delivery_t;

namespace amqp_connection {

// DeliveryAccess reaches the C delivery behind a tracker: the C++ API has no accessor for the
// condition of a rejection, nor a way to abort a delivery.
struct DeliveryAccess : proton::tracker {
  static pn_delivery_t* Of(const proton::tracker& t) {
    using Getter = pn_delivery_t* (proton::internal::object<pn_delivery_t>::*)() const;
    const Getter get = &DeliveryAccess::pn_object;
    return (t.*get)();
  }
};

inline pn_delivery_t* DeliveryOf(const proton::tracker& t) { return DeliveryAccess::Of(t); }

}  // namespace amqp_connection
