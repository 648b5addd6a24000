// The data services as the ingest endpoints see them: what each endpoint calls with the
// arguments it takes from its document.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/base/context.h"
#include "components/base/error.h"
#include "components/message_format/builders/timestamp.h"
#include "internal/events/gps.h"
#include "internal/openevents/active_event.h"

namespace api_http {

// MeasurementSets maps a measurement-set type (a dataset name) to the set's Base64 data text.
using MeasurementSets = std::map<std::string, std::string, std::less<>>;

// Counters maps a counter name to its value, as getMapping gives it.
using Counters = std::map<std::string, uint32_t>;

// GPS is the position of an event (latitude and longitude at single precision and the moment
// of the measurement), made by NewGPS. It is the events service's own type, so the endpoint's
// value reaches that service as it is.
using GPS = events::GPS;
using events::NewGPS;

// ActiveEvent is an open event's code and, when known, its start: the open-events service's
// own type, passed on as it is.
using ActiveEvent = openevents::ActiveEvent;

// Every service below is called from many request threads at once, so implementations must be
// thread-safe. ctx ends when the request ends or its client goes away. An error that is or
// wraps one of the AMQP connection's errors (ErrSend, ErrDestroyed, ErrNoConnection) tells the
// endpoint that the transport failed; any other error that the document could not be handled.

// Done receives the outcome of a service call that does not block.
using Done = std::function<void(const base::Error&)>;

// MeasurementsService decodes measurement sets and sends them.
class MeasurementsService {
 public:
  virtual ~MeasurementsService() = default;
  // HandleMeasurements handles the sets of the pelkan model.
  virtual base::Error HandleMeasurements(const base::Context& ctx, int64_t sequence_number,
                                         const std::string& pelkan_model,
                                         const MeasurementSets& measurement_sets) const = 0;
  // StartMeasurements is HandleMeasurements for a caller on a thread that must not block: when
  // the service can go on without blocking it starts, gives true and calls done once, on any
  // thread, with what HandleMeasurements would return; done must not block. Otherwise it does
  // nothing and gives false, and the caller calls HandleMeasurements. The base gives false.
  virtual bool StartMeasurements(const base::Context& /*ctx*/, int64_t /*sequence_number*/,
                                 const std::string& /*pelkan_model*/,
                                 const MeasurementSets& /*measurement_sets*/, Done /*done*/) const {
    return false;
  }
  // MeasurementSetIsInDataset tells whether the model has a dataset of the set type.
  virtual bool MeasurementSetIsInDataset(std::string_view set_type,
                                         std::string_view pelkan_model) const = 0;
};

// CountersService sends performance counters.
class CountersService {
 public:
  virtual ~CountersService() = default;
  virtual base::Error HandleCounters(const base::Context& ctx, int64_t sequence_number,
                                     const Counters& counters) const = 0;
  // StartCounters is HandleCounters as StartMeasurements is HandleMeasurements.
  virtual bool StartCounters(const base::Context& /*ctx*/, int64_t /*sequence_number*/,
                             const Counters& /*counters*/, Done /*done*/) const {
    return false;
  }
};

// EventsService sends one condition-monitoring event.
class EventsService {
 public:
  virtual ~EventsService() = default;
  // HandleEvent: datetime_start may be the zero time of the documents; datetime_end and gps may
  // be absent.
  virtual base::Error HandleEvent(const base::Context& ctx, const std::string& event_code,
                                  const std::string& category, int64_t sequence_number,
                                  std::optional<builders::Instant> datetime_end,
                                  builders::Instant datetime_start,
                                  std::optional<GPS> gps) const = 0;
  // StartEvent is HandleEvent as StartMeasurements is HandleMeasurements.
  virtual bool StartEvent(const base::Context& /*ctx*/, const std::string& /*event_code*/,
                          const std::string& /*category*/, int64_t /*sequence_number*/,
                          std::optional<builders::Instant> /*datetime_end*/,
                          builders::Instant /*datetime_start*/, std::optional<GPS> /*gps*/,
                          Done /*done*/) const {
    return false;
  }
};

// OpenEventsService sends the events that are open on a device.
class OpenEventsService {
 public:
  virtual ~OpenEventsService() = default;
  virtual base::Error HandleOpenEvent(const base::Context& ctx, const std::string& device_name,
                                      int64_t sequence_number,
                                      const std::vector<ActiveEvent>& active_events) const = 0;
  // StartOpenEvent is HandleOpenEvent as StartMeasurements is HandleMeasurements.
  virtual bool StartOpenEvent(const base::Context& /*ctx*/, const std::string& /*device_name*/,
                              int64_t /*sequence_number*/,
                              const std::vector<ActiveEvent>& /*active_events*/,
                              Done /*done*/) const {
    return false;
  }
};

}  // namespace api_http
