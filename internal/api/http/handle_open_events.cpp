#include <chrono>
#include <source_location>
#include <utility>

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
    if (r.OnNetworkThread()) {
      auto doc =
          ReadDocumentOnNetworkThread<openEventRequest>(w, r, std::source_location::current());
      if (!doc) return;
      StartOrContinue(r, std::move(*doc), [&](const openEventRequest& d, Done done) {
        const openEvent& synchronisation = d.TrainSystemsMonitoringEventSynchronisation;
        return service.StartOpenEvent(r.context, synchronisation.Device.DeviceName,
                                      d.Header.SequenceNumber,
                                      getActiveEventsMapping(synchronisation), std::move(done));
      });
      return;
    }
    if (const base::Error* outcome = OutcomeOf(r)) return WriteOutcome(*outcome, w);
    auto doc = ReadDocument<openEventRequest>(w, r);
    if (!doc) return;
    const openEvent& synchronisation = doc->TrainSystemsMonitoringEventSynchronisation;
    WriteOutcome(service.HandleOpenEvent(r.context, synchronisation.Device.DeviceName,
                                         doc->Header.SequenceNumber,
                                         getActiveEventsMapping(synchronisation)),
                 w);
  };
}

}  // namespace api_http
