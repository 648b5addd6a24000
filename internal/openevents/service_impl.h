// ServiceImpl: the open-events service (service.h) over the sender to shore.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/amqp_connection/connection.h"
#include "components/base/context.h"
#include "components/base/error.h"
#include "internal/openevents/active_event.h"
#include "internal/openevents/service.h"
#include "internal/shore/sender.h"

namespace openevents {

// ServiceImpl sends open-events messages to shore. Read-only after construction; HandleOpenEvent
// may run on many request threads at once.
class ServiceImpl final : public Service {
 public:
  // The sender must outlive the service.
  explicit ServiceImpl(const shore::Sender& sender);

  // HandleOpenEvent builds and sends the open-events message of the device; the sender records
  // the outcome. The error is the connection's send error unchanged, or the reason the message
  // could not be built.
  base::Error HandleOpenEvent(const base::Context& ctx, const std::string& device_name,
                              int64_t sequence_number,
                              const std::vector<ActiveEvent>& active_events) const override;
  // StartOpenEvent is HandleOpenEvent for a caller that must not block. When the events link
  // can send at once, it starts, gives true and calls done once with what HandleOpenEvent would
  // return (on the transport's thread, or on this one when nothing is sent); done must not
  // block. Otherwise it does nothing and gives false.
  bool StartOpenEvent(const base::Context& ctx, const std::string& device_name,
                      int64_t sequence_number, const std::vector<ActiveEvent>& active_events,
                      amqp_connection::SendDone done) const override;

 private:
  // OpenEventsMessage is the open-events message, its start time noted now.
  shore::Message OpenEventsMessage(const std::string& device_name, int64_t sequence_number,
                                   const std::vector<ActiveEvent>& active_events) const;

  const shore::Sender* sender_;
};

// NewService gives the open-events service that sends with the sender.
ServiceImpl NewService(const shore::Sender& sender);

}  // namespace openevents
