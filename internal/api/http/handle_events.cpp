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
                                    const eventsRequest& doc) {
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
std::optional<EventArguments> ArgumentsOf(const eventsRequest& doc,
                                          http_server::ResponseWriter& w) {
  const event& ev = doc.TrainSystemsMonitoringDataConditionMonitoringEvents;
  EventArguments args{.datetime_end = std::nullopt,
                      .datetime_start = Instant(ev.DatetimeStart),
                      .gps = std::nullopt};
  if (ev.GPSPosition) {
    auto latitude = ReadCoordinate(ev.GPSPosition->Latitude, "latitude", doc);
    if (!latitude) {
      w.WriteHeader(kStatusInvalidDocument);
      return std::nullopt;
    }
    auto longitude = ReadCoordinate(ev.GPSPosition->Longitude, "longitude", doc);
    if (!longitude) {
      w.WriteHeader(kStatusInvalidDocument);
      return std::nullopt;
    }
    args.gps = NewGPS(*latitude, *longitude, Instant(ev.GPSPosition->DateTimeUTC));
  }
  if (ev.DatetimeEnd) args.datetime_end = Instant(*ev.DatetimeEnd);
  return args;
}

}  // namespace

http_server::Handler handleEvents(const EventsService& service) {
  return [&service](http_server::ResponseWriter& w, http_server::Request& r) {
    if (r.OnNetworkThread()) {
      auto doc = ReadDocumentOnNetworkThread<eventsRequest>(w, r, std::source_location::current());
      if (!doc) return;
      auto args = ArgumentsOf(*doc, w);
      if (!args) return;
      StartOrContinue(r, std::move(*doc), [&](const eventsRequest& d, Done done) {
        const event& ev = d.TrainSystemsMonitoringDataConditionMonitoringEvents;
        return service.StartEvent(r.context, ev.EventCode, ev.Category, d.Header.SequenceNumber,
                                  args->datetime_end, args->datetime_start, args->gps,
                                  std::move(done));
      });
      return;
    }
    if (const base::Error* outcome = OutcomeOf(r)) return WriteOutcome(*outcome, w);
    auto doc = ReadDocument<eventsRequest>(w, r);
    if (!doc) return;
    auto args = ArgumentsOf(*doc, w);
    if (!args) return;
    const event& ev = doc->TrainSystemsMonitoringDataConditionMonitoringEvents;
    WriteOutcome(
        service.HandleEvent(r.context, ev.EventCode, ev.Category, doc->Header.SequenceNumber,
                            args->datetime_end, args->datetime_start, args->gps),
        w);
  };
}

}  // namespace api_http
