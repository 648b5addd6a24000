// The open-events service: the events open on a device become one open-events message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/amqp_connection/connection.h"
#include "components/base/context.h"
#include "components/base/error.h"
#include "internal/openevents/active_event.h"

namespace openevents {

// Service sends open-events messages over the shared connection. Read-only after
// construction; HandleOpenEvent may run on many request threads at once.
class Service {
 public:
  // The connection must outlive the service.
  Service(amqp_connection::Connection& amqp_conn, std::string rolling_stock_number);

  // HandleOpenEvent builds and sends the open-events message of the device and records the
  // outcome. The error is the connection's send error unchanged, or the reason the message
  // could not be built.
  base::Error HandleOpenEvent(const base::Context& ctx, const std::string& device_name,
                              int64_t sequence_number,
                              const std::vector<ActiveEvent>& active_events) const;

 private:
  base::Error SendOverAMQP(const base::Context& ctx, const std::string& device_name,
                           int64_t sequence_number,
                           const std::vector<ActiveEvent>& active_events) const;

  amqp_connection::Connection* amqp_conn_;
  std::string rolling_stock_number_;
};

// NewService gives the open-events service of the train with the rolling-stock number.
Service NewService(amqp_connection::Connection& amqp_conn, std::string rolling_stock_number);

}  // namespace openevents
