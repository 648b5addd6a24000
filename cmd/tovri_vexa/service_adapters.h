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
  explicit MeasurementsAdapter(const measurements::Service& service) : service_(service) {}
  base::Error HandleMeasurements(const base::Context& ctx, int64_t sequenceNumber,
                                 const std::string& pelkanModel,
                                 const api_http::MeasurementSets& measurementSets) const override {
    return service_.HandleMeasurements(ctx, sequenceNumber, pelkanModel, measurementSets);
  }
  bool StartMeasurements(const base::Context& ctx, int64_t sequenceNumber,
                         const std::string& pelkanModel,
                         const api_http::MeasurementSets& measurementSets,
                         api_http::Done done) const override {
    return service_.StartMeasurements(ctx, sequenceNumber, pelkanModel, measurementSets,
                                      std::move(done));
  }
  bool MeasurementSetIsInDataset(std::string_view setType,
                                 std::string_view pelkanModel) const override {
    return service_.MeasurementSetIsInDataset(setType, pelkanModel);
  }

 private:
  const measurements::Service& service_;
};

class CountersAdapter : public api_http::CountersService {
 public:
  explicit CountersAdapter(const counters::Service& service) : service_(service) {}
  base::Error HandleCounters(const base::Context& ctx, int64_t sequenceNumber,
                             const api_http::Counters& counters) const override {
    return service_.HandleCounters(ctx, sequenceNumber, counters);
  }
  bool StartCounters(const base::Context& ctx, int64_t sequenceNumber,
                     const api_http::Counters& counters, api_http::Done done) const override {
    return service_.StartCounters(ctx, sequenceNumber, counters, std::move(done));
  }

 private:
  const counters::Service& service_;
};

class EventsAdapter : public api_http::EventsService {
 public:
  explicit EventsAdapter(const events::Service& service) : service_(service) {}
  base::Error HandleEvent(const base::Context& ctx, const std::string& eventCode,
                          const std::string& category, int64_t sequenceNumber,
                          std::optional<builders::Instant> datetimeEnd,
                          builders::Instant datetimeStart,
                          std::optional<api_http::GPS> gps) const override {
    return service_.HandleEvent(ctx, eventCode, category, sequenceNumber, datetimeEnd,
                                datetimeStart, gps);
  }

 private:
  const events::Service& service_;
};

class OpenEventsAdapter : public api_http::OpenEventsService {
 public:
  explicit OpenEventsAdapter(const openevents::Service& service) : service_(service) {}
  base::Error HandleOpenEvent(const base::Context& ctx, const std::string& deviceName,
                              int64_t sequenceNumber,
                              const std::vector<api_http::ActiveEvent>& activeEvents) const override {
    return service_.HandleOpenEvent(ctx, deviceName, sequenceNumber, activeEvents);
  }

 private:
  const openevents::Service& service_;
};

}  // namespace tovri_vexa
