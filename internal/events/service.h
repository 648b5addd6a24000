// The events service as its callers see it: one condition-monitoring event becomes one event
// message to shore. ServiceImpl (service_impl.h) is the service itself.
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

// Service is called from many request threads at once: implementations are thread-safe. ctx
// ends when the request ends or its client goes away.
class Service {
 public:
  virtual ~Service() = default;

  // HandleEvent sends the event: datetime_start may be the zero time of the documents;
  // datetime_end and gps may be absent. Its errors mean what HandleMeasurements' do
  // (measurements/service.h).
  virtual base::Error HandleEvent(const base::Context& ctx, const std::string& event_code,
                                  const std::string& category, int64_t sequence_number,
                                  std::optional<builders::Instant> datetime_end,
                                  builders::Instant datetime_start,
                                  std::optional<GPS> gps) const = 0;

  // StartEvent is HandleEvent for a caller that must not block, as StartMeasurements is
  // HandleMeasurements.
  virtual bool StartEvent(const base::Context& ctx, const std::string& event_code,
                          const std::string& category, int64_t sequence_number,
                          std::optional<builders::Instant> datetime_end,
                          builders::Instant datetime_start, std::optional<GPS> gps,
                          amqp_connection::SendDone done) const = 0;
};

}  // namespace events
