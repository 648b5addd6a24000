// ServiceImpl: the events service (service.h) over the sender to shore.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "components/amqp_connection/connection.h"
#include "components/base/context.h"
#include "components/base/error.h"
#include "components/message_format/builders/timestamp.h"
#include "internal/events/gps.h"
#include "internal/events/service.h"
#include "internal/shore/sender.h"

namespace events {

// ServiceImpl sends event messages to shore. Read-only after construction; HandleEvent may run on
// many request threads at once.
class ServiceImpl final : public Service {
 public:
  // The sender must outlive the service.
  explicit ServiceImpl(const shore::Sender& sender);

  // HandleEvent builds and sends the event message; the sender logs and records the outcome.
  // The error is the connection's send error unchanged (ErrSend, ErrNoConnection, ErrDestroyed
  // stay testable), or the reason the message could not be built.
  base::Error HandleEvent(const base::Context& ctx, const std::string& event_code,
                          const std::string& category, int64_t sequence_number,
                          std::optional<builders::Instant> datetime_end,
                          builders::Instant datetime_start, std::optional<GPS> gps) const override;
  // StartEvent is HandleEvent for a caller that must not block. When the events link can send
  // at once, it starts, gives true and calls done once with what HandleEvent would return (on
  // the transport's thread, or on this one when nothing is sent); done must not block.
  // Otherwise it does nothing and gives false.
  bool StartEvent(const base::Context& ctx, const std::string& event_code,
                  const std::string& category, int64_t sequence_number,
                  std::optional<builders::Instant> datetime_end, builders::Instant datetime_start,
                  std::optional<GPS> gps, amqp_connection::SendDone done) const override;

 private:
  // EventMessage is the event message, its start time noted now.
  shore::Message EventMessage(const std::string& event_code, const std::string& category,
                              int64_t sequence_number,
                              std::optional<builders::Instant> datetime_end,
                              builders::Instant datetime_start,
                              const std::optional<GPS>& gps) const;

  const shore::Sender* sender_;
};

// NewService gives the events service that sends with the sender.
ServiceImpl NewService(const shore::Sender& sender);

}  // namespace events
