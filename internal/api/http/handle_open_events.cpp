#include <chrono>
#include <source_location>
#include <utility>

#include "internal/api/http/endpoints.h"
#include "internal/api/http/request_document.h"
#include "internal/api/http/response_code.h"

namespace api_http {

std::vector<ActiveEvent> GetActiveEventsMapping(const OpenEvent& open_event) {
  std::vector<ActiveEvent> events;
  if (!open_event.device.active_events) return events;
  events.reserve(open_event.device.active_events->size());
  for (const ActiveEvents& active : *open_event.device.active_events) {
    ActiveEvent event{.event_code = active.event_code, .datetime_start = std::nullopt};
    if (active.datetime_start) {
      event.datetime_start = active.datetime_start->Floor<std::chrono::microseconds>();
    }
    events.push_back(std::move(event));
  }
  return events;
}

http_server::Handler OpenEventsEndpoint(const OpenEventsService& service) {
  return [&service](http_server::ResponseWriter& w, http_server::Request& r) {
    if (r.OnNetworkThread()) {
      auto doc =
          ReadDocumentOnNetworkThread<OpenEventRequest>(w, r, std::source_location::current());
      if (!doc) return;
      StartOrContinue(r, std::move(*doc), [&](const OpenEventRequest& d, Done done) {
        const OpenEvent& synchronisation = d.train_systems_monitoring_event_synchronisation;
        return service.StartOpenEvent(r.context, synchronisation.device.device_name,
                                      d.header.sequence_number,
                                      GetActiveEventsMapping(synchronisation), std::move(done));
      });
      return;
    }
    if (const base::Error* outcome = OutcomeOf(r)) return WriteOutcome(*outcome, w);
    auto doc = ReadDocument<OpenEventRequest>(w, r);
    if (!doc) return;
    const OpenEvent& synchronisation = doc->train_systems_monitoring_event_synchronisation;
    WriteOutcome(service.HandleOpenEvent(r.context, synchronisation.device.device_name,
                                         doc->header.sequence_number,
                                         GetActiveEventsMapping(synchronisation)),
                 w);
  };
}

}  // namespace api_http
