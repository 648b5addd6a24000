#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <source_location>
#include <utility>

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

// EventArguments are what the events service gets of a document besides its code, category
// and sequence number.
struct EventArguments {
  std::optional<builders::Instant> datetime_end;
  builders::Instant datetime_start;
  std::optional<GPS> gps;
};

// ArgumentsOf gives the document's arguments, or logs why its position is not valid, answers
// 204 and gives nothing.
std::optional<EventArguments> ArgumentsOf(const EventsRequest& doc,
                                          http_server::ResponseWriter& w) {
  const Event& ev = doc.train_systems_monitoring_data_condition_monitoring_events;
  EventArguments args{.datetime_end = std::nullopt,
                      .datetime_start = Instant(ev.datetime_start),
                      .gps = std::nullopt};
  if (ev.gps_position) {
    auto latitude = ReadCoordinate(ev.gps_position->latitude, "latitude", doc);
    if (!latitude) {
      w.WriteHeader(kStatusInvalidDocument);
      return std::nullopt;
    }
    auto longitude = ReadCoordinate(ev.gps_position->longitude, "longitude", doc);
    if (!longitude) {
      w.WriteHeader(kStatusInvalidDocument);
      return std::nullopt;
    }
    args.gps = NewGPS(*latitude, *longitude, Instant(ev.gps_position->date_time_utc));
  }
  if (ev.datetime_end) args.datetime_end = Instant(*ev.datetime_end);
  return args;
}

}  // namespace

http_server::Handler EventsEndpoint(const EventsService& service) {
  return [&service](http_server::ResponseWriter& w, http_server::Request& r) {
    if (r.OnNetworkThread()) {
      auto doc = ReadDocumentOnNetworkThread<EventsRequest>(w, r, std::source_location::current());
      if (!doc) return;
      auto args = ArgumentsOf(*doc, w);
      if (!args) return;
      StartOrContinue(r, std::move(*doc), [&](const EventsRequest& d, Done done) {
        const Event& ev = d.train_systems_monitoring_data_condition_monitoring_events;
        return service.StartEvent(r.context, ev.event_code, ev.category, d.header.sequence_number,
                                  args->datetime_end, args->datetime_start, args->gps,
                                  std::move(done));
      });
      return;
    }
    if (const base::Error* outcome = OutcomeOf(r)) return WriteOutcome(*outcome, w);
    auto doc = ReadDocument<EventsRequest>(w, r);
    if (!doc) return;
    auto args = ArgumentsOf(*doc, w);
    if (!args) return;
    const Event& ev = doc->train_systems_monitoring_data_condition_monitoring_events;
    WriteOutcome(
        service.HandleEvent(r.context, ev.event_code, ev.category, doc->header.sequence_number,
                            args->datetime_end, args->datetime_start, args->gps),
        w);
  };
}

}  // namespace api_http
