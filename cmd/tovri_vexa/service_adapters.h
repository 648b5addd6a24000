// Adapters that present the data services to the ingest endpoints.
#pragma once

#include <utility>
#include <vector>

#include "internal/api/http/services.h"
#include "internal/counters/service.h"
#include "internal/events/service.h"
#include "internal/measurements/service.h"
#include "internal/openevents/service.h"

namespace tovri_vexa {

// Each adapter forwards to a data service that outlives it; thread-safe as the service is.
class MeasurementsAdapter : public api_http::MeasurementsService {
 public:
  // Binds a reference and copies nothing, so the argument must be a named, longer-lived object: a
  // temporary would bind too, and leave service_ dangling as soon as the construction ends.
  explicit MeasurementsAdapter(const measurements::Service& service) : service_(service) {}
  base::Error HandleMeasurements(const base::Context& ctx, int64_t sequence_number,
                                 const std::string& pelkan_model,
                                 const api_http::MeasurementSets& measurement_sets) const override {
    return service_.HandleMeasurements(ctx, sequence_number, pelkan_model, measurement_sets);
  }
  // Unlike HandleMeasurements, which returns the error itself, this form takes a callback and
  // returns a bool. Both come from the service's side: the adapter hands its result back unchanged
  // and does not call done itself. As done is moved into the call, it must not be used after it.
  bool StartMeasurements(const base::Context& ctx, int64_t sequence_number,
                         const std::string& pelkan_model,
                         const api_http::MeasurementSets& measurement_sets,
                         api_http::Done done) const override {
    return service_.StartMeasurements(ctx, sequence_number, pelkan_model, measurement_sets,
                                      std::move(done));
  }
  // The views are passed on without copying their characters, which the caller must keep alive for
  // the length of the call.
  bool MeasurementSetIsInDataset(std::string_view set_type,
                                 std::string_view pelkan_model) const override {
    return service_.MeasurementSetIsInDataset(set_type, pelkan_model);
  }

 private:
  // Being a reference, it cannot be pointed at another service later, and it makes the adapter
  // non-assignable. Being const, it lets the overrides call only const methods of the service.
  const measurements::Service& service_;
};

class CountersAdapter : public api_http::CountersService {
 public:
  explicit CountersAdapter(const counters::Service& service) : service_(service) {}
  base::Error HandleCounters(const base::Context& ctx, int64_t sequence_number,
                             const api_http::Counters& counters) const override {
    return service_.HandleCounters(ctx, sequence_number, counters);
  }
  bool StartCounters(const base::Context& ctx, int64_t sequence_number,
                     const api_http::Counters& counters, api_http::Done done) const override {
    return service_.StartCounters(ctx, sequence_number, counters, std::move(done));
  }

 private:
  const counters::Service& service_;
};

class EventsAdapter : public api_http::EventsService {
 public:
  explicit EventsAdapter(const events::Service& service) : service_(service) {}
  // The arguments go on by position, so their order matters. event_code and category have the same
  // type: swapped, they would still compile and be passed on the wrong way round. The end comes
  // before the start, and only the end is optional.
  base::Error HandleEvent(const base::Context& ctx, const std::string& event_code,
                          const std::string& category, int64_t sequence_number,
                          std::optional<builders::Instant> datetime_end,
                          builders::Instant datetime_start,
                          std::optional<api_http::GPS> gps) const override {
    return service_.HandleEvent(ctx, event_code, category, sequence_number, datetime_end,
                                datetime_start, gps);
  }
  // An empty datetime_end or gps is passed on empty; no default is put in its place here.
  bool StartEvent(const base::Context& ctx, const std::string& event_code,
                  const std::string& category, int64_t sequence_number,
                  std::optional<builders::Instant> datetime_end, builders::Instant datetime_start,
                  std::optional<api_http::GPS> gps, api_http::Done done) const override {
    return service_.StartEvent(ctx, event_code, category, sequence_number, datetime_end,
                               datetime_start, gps, std::move(done));
  }

 private:
  const events::Service& service_;
};

class OpenEventsAdapter : public api_http::OpenEventsService {
 public:
  explicit OpenEventsAdapter(const openevents::Service& service) : service_(service) {}
  // The list goes on as it came, unfiltered and in the caller's order; an empty one still reaches
  // the service.
  base::Error HandleOpenEvent(
      const base::Context& ctx, const std::string& device_name, int64_t sequence_number,
      const std::vector<api_http::ActiveEvent>& active_events) const override {
    return service_.HandleOpenEvent(ctx, device_name, sequence_number, active_events);
  }
  // device_name and active_events are the caller's own objects, passed by reference, while done is
  // handed over by move.
  bool StartOpenEvent(const base::Context& ctx, const std::string& device_name,
                      int64_t sequence_number,
                      const std::vector<api_http::ActiveEvent>& active_events,
                      api_http::Done done) const override {
    return service_.StartOpenEvent(ctx, device_name, sequence_number, active_events,
                                   std::move(done));
  }

 private:
  const openevents::Service& service_;
};

}  // namespace tovri_vexa
