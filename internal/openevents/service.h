// The open-events service as its callers see it: the events open on a device become one
// open-events message to shore. ServiceImpl (service_impl.h) is the service itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/amqp_connection/connection.h"
#include "components/base/context.h"
#include "components/base/error.h"
#include "internal/openevents/active_event.h"

namespace openevents {

// Service is called from many request threads at once: implementations are thread-safe. ctx
// ends when the request ends or its client goes away.
class Service {
 public:
  virtual ~Service() = default;

  // HandleOpenEvent sends the device's open events. Its errors mean what HandleMeasurements' do
  // (measurements/service.h).
  virtual base::Error HandleOpenEvent(const base::Context& ctx, const std::string& device_name,
                                      int64_t sequence_number,
                                      const std::vector<ActiveEvent>& active_events) const = 0;

  // StartOpenEvent is HandleOpenEvent for a caller that must not block, as StartMeasurements is
  // HandleMeasurements.
  virtual bool StartOpenEvent(const base::Context& ctx, const std::string& device_name,
                              int64_t sequence_number,
                              const std::vector<ActiveEvent>& active_events,
                              amqp_connection::SendDone done) const = 0;
};

}  // namespace openevents
