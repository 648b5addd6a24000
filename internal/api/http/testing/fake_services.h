// FakeServices: the four data services for tests, recording their calls.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/counters/service.h"
#include "internal/events/service.h"
#include "internal/measurements/service.h"
#include "internal/openevents/service.h"

namespace api_http {

// FakeServices records the arguments of the last call of each service and answers every call
// with err. MeasurementSetIsInDataset is true for the {pelkan_model, set_type} pairs in datasets.
// With can_start the Start calls start, record like their Handle twins (counted in starts, not
// calls) and call done at once; without, they give false. Not thread-safe: for calls one at a
// time, read after the request has been answered.
struct FakeServices final : measurements::Service,
                            counters::Service,
                            events::Service,
                            openevents::Service {
  using Done = amqp_connection::SendDone;
  using Counters = counters::Counters;
  using GPS = events::GPS;
  using ActiveEvent = openevents::ActiveEvent;
  using MeasurementSets = measurements::MeasurementSets;

  base::Error err;
  std::set<std::pair<std::string, std::string>> datasets;
  bool can_start = false;

  mutable int calls = 0;
  mutable int starts = 0;
  mutable bool context_done = false;
  mutable int64_t sequence_number = 0;
  mutable std::string pelkan_model;
  mutable MeasurementSets measurement_sets;
  mutable Counters counters;
  mutable std::string event_code;
  mutable std::string category;
  mutable std::optional<builders::Instant> datetime_end;
  mutable builders::Instant datetime_start{};
  mutable std::optional<GPS> gps;
  mutable std::string device_name;
  mutable std::vector<ActiveEvent> active_events;

  base::Error HandleMeasurements(const base::Context& ctx, int64_t seq, const std::string& model,
                                 const MeasurementSets& sets) const override {
    Record(ctx, seq);
    pelkan_model = model;
    measurement_sets = sets;
    return err;
  }
  bool MeasurementSetIsInDataset(std::string_view set_type, std::string_view model) const override {
    return datasets.contains({std::string(model), std::string(set_type)});
  }
  base::Error HandleCounters(const base::Context& ctx, int64_t seq,
                             const Counters& values) const override {
    Record(ctx, seq);
    counters = values;
    return err;
  }
  base::Error HandleEvent(const base::Context& ctx, const std::string& code, const std::string& cat,
                          int64_t seq, std::optional<builders::Instant> end,
                          builders::Instant start, std::optional<GPS> position) const override {
    Record(ctx, seq);
    event_code = code;
    category = cat;
    datetime_end = end;
    datetime_start = start;
    gps = position;
    return err;
  }
  base::Error HandleOpenEvent(const base::Context& ctx, const std::string& device, int64_t seq,
                              const std::vector<ActiveEvent>& active) const override {
    Record(ctx, seq);
    device_name = device;
    active_events = active;
    return err;
  }

  bool StartMeasurements(const base::Context& ctx, int64_t seq, const std::string& model,
                         const MeasurementSets& sets, Done done) const override {
    return Started([&] { return HandleMeasurements(ctx, seq, model, sets); }, done);
  }
  bool StartCounters(const base::Context& ctx, int64_t seq, const Counters& values,
                     Done done) const override {
    return Started([&] { return HandleCounters(ctx, seq, values); }, done);
  }
  bool StartEvent(const base::Context& ctx, const std::string& code, const std::string& cat,
                  int64_t seq, std::optional<builders::Instant> end, builders::Instant start,
                  std::optional<GPS> position, Done done) const override {
    return Started([&] { return HandleEvent(ctx, code, cat, seq, end, start, position); }, done);
  }
  bool StartOpenEvent(const base::Context& ctx, const std::string& device, int64_t seq,
                      const std::vector<ActiveEvent>& active, Done done) const override {
    return Started([&] { return HandleOpenEvent(ctx, device, seq, active); }, done);
  }

 private:
  // Started records the call as a start, when it can, and tells done its outcome.
  template <typename Handle>
  bool Started(Handle handle, const Done& done) const {
    if (!can_start) return false;
    base::Error outcome = handle();
    --calls;
    ++starts;
    done(outcome);
    return true;
  }
  void Record(const base::Context& ctx, int64_t seq) const {
    ++calls;
    context_done = ctx.Done();
    sequence_number = seq;
  }
};

}  // namespace api_http
