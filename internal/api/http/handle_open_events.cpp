#include <chrono>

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
    auto doc = ReadDocument<OpenEventRequest>(w, r);
    if (!doc) return;
    const OpenEvent& synchronisation = doc->train_systems_monitoring_event_synchronisation;
    if (base::Error err = service.HandleOpenEvent(r.context, synchronisation.device.device_name,
                                                  doc->header.sequence_number,
                                                  GetActiveEventsMapping(synchronisation))) {
      WriteResponseCodeBasedOnError(err, w);
      return;
    }
    w.WriteHeader(200);
  };
}

}  // namespace api_http
