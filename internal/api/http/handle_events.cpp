#include <fmt/format.h>

#include <chrono>
#include <optional>

#include "components/logger/logger.h"
#include "internal/api/http/describe.h"
#include "internal/api/http/endpoints.h"
#include "internal/api/http/float32.h"
#include "internal/api/http/request_document.h"
#include "internal/api/http/response_code.h"

namespace api_http {

namespace {

builders::Instant Instant(const Time& t) { return t.Floor<std::chrono::microseconds>(); }

// ReadCoordinate gives the coordinate text at single precision, or logs the failure and gives
// nothing.
std::optional<float> ReadCoordinate(const std::string& text, const char* name,
                                    const EventsRequest& doc) {
  auto value = ParseFloat32(text);
  if (!value) {
    logger::Warning(fmt::format("failed to parse GPS {} as float: {}", name, doc),
                    {{"error", CutText(value.error().Text())}});
    return std::nullopt;
  }
  return *value;
}

}  // namespace

http_server::Handler EventsEndpoint(const EventsService& service) {
  return [&service](http_server::ResponseWriter& w, http_server::Request& r) {
    auto doc = ReadDocument<EventsRequest>(w, r);
    if (!doc) return;
    const Event& ev = doc->train_systems_monitoring_data_condition_monitoring_events;
    std::optional<GPS> gps;
    if (ev.gps_position) {
      auto latitude = ReadCoordinate(ev.gps_position->latitude, "latitude", *doc);
      if (!latitude) {
        w.WriteHeader(kStatusInvalidDocument);
        return;
      }
      auto longitude = ReadCoordinate(ev.gps_position->longitude, "longitude", *doc);
      if (!longitude) {
        w.WriteHeader(kStatusInvalidDocument);
        return;
      }
      gps = NewGPS(*latitude, *longitude, Instant(ev.gps_position->date_time_utc));
    }
    std::optional<builders::Instant> datetime_end;
    if (ev.datetime_end) datetime_end = Instant(*ev.datetime_end);
    if (base::Error err =
            service.HandleEvent(r.context, ev.event_code, ev.category, doc->header.sequence_number,
                                datetime_end, Instant(ev.datetime_start), gps)) {
      WriteResponseCodeBasedOnError(err, w);
      return;
    }
    w.WriteHeader(200);
  };
}

}  // namespace api_http
