#include <chrono>

#include "internal/api/http/endpoints.h"
#include "internal/api/http/request_document.h"
#include "internal/api/http/response_code.h"

namespace api_http {

std::vector<ActiveEvent> getActiveEventsMapping(const openEvent& openEvent) {
  std::vector<ActiveEvent> events;
  if (!openEvent.Device.ActiveEvents) return events;
  events.reserve(openEvent.Device.ActiveEvents->size());
  for (const activeEvents& active : *openEvent.Device.ActiveEvents) {
    ActiveEvent event{.eventCode = active.EventCode, .datetimeStart = std::nullopt};
    if (active.DatetimeStart) {
      event.datetimeStart = active.DatetimeStart->Floor<std::chrono::microseconds>();
    }
    events.push_back(std::move(event));
  }
  return events;
}

http_server::Handler handleOpenEvents(const OpenEventsService& service) {
  return [&service](http_server::ResponseWriter& w, http_server::Request& r) {
    auto doc = ReadDocument<openEventRequest>(w, r);
    if (!doc) return;
    const openEvent& synchronisation = doc->TrainSystemsMonitoringEventSynchronisation;
    if (base::Error err = service.HandleOpenEvent(r.context, synchronisation.Device.DeviceName,
                                                  doc->Header.SequenceNumber,
                                                  getActiveEventsMapping(synchronisation))) {
      writeResponseCodeBasedOnError(err, w);
      return;
    }
    w.WriteHeader(200);
  };
}

}  // namespace api_http
