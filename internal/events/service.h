// The events service: one condition-monitoring event becomes one event message to shore.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "components/amqp_connection/connection.h"
#include "components/base/context.h"
#include "components/base/error.h"
#include "components/message_format/builders/timestamp.h"
#include "internal/events/gps.h"

namespace events {

// Service sends event messages over the shared connection. Read-only after construction;
// HandleEvent may run on many request threads at once.
class Service {
 public:
  // The connection must outlive the service.
  Service(amqp_connection::Connection& amqp_conn, std::string rolling_stock_number);

  // HandleEvent builds and sends the event message and records the outcome. The error is the
  // connection's send error unchanged (ErrSend, ErrNoConnection, ErrDestroyed stay testable),
  // or the reason the message could not be built.
  base::Error HandleEvent(const base::Context& ctx, const std::string& event_code,
                          const std::string& category, int64_t sequence_number,
                          std::optional<builders::Instant> datetime_end,
                          builders::Instant datetime_start, std::optional<GPS> gps) const;

 private:
  base::Error SendOverAMQP(const base::Context& ctx, const std::string& event_code,
                           const std::string& category, int64_t sequence_number,
                           std::optional<builders::Instant> datetime_end,
                           builders::Instant datetime_start, std::optional<GPS> gps) const;

  amqp_connection::Connection* amqp_conn_;
  std::string rolling_stock_number_;
};

// NewService gives the events service of the train with the rolling-stock number.
Service NewService(amqp_connection::Connection& amqp_conn, std::string rolling_stock_number);

}  // namespace events
