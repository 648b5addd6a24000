#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "internal/api/http/describe.h"
#include "internal/api/http/documents.h"

namespace api_http {

namespace {

// Check adds the message to the failures when the rule is broken.
void Check(std::vector<base::Error>& failures, bool broken, std::string message) {
  if (broken) failures.push_back(base::Error::New(std::move(message)));
}

// ParseUint32 reads an unsigned decimal number of at most 32 bits: digits only, no sign, no
// base prefix, no blanks.
base::Result<uint32_t> ParseUint32(const std::string& text) {
  uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
  if (ec == std::errc::result_out_of_range) {
    return base::Fail(base::Error::New(fmt::format(
        "parsing \"{}\": value out of range of an unsigned 32-bit number", CutValue(text))));
  }
  if (ec != std::errc() || ptr != end) {
    return base::Fail(
        base::Error::New(fmt::format("parsing \"{}\": invalid syntax", CutValue(text))));
  }
  return value;
}

}  // namespace

base::Error Header::Validate(std::string_view name) const {
  if (rolling_stock_number.empty()) {
    return base::Error::New(
        fmt::format("{} should come with the rolling stock number in the header", name));
  }
  return {};
}

base::Error MeasurementsRequest::Validate() const {
  std::vector<base::Error> failures{header.Validate("measurementsRequest")};
  for (const auto& m : train_systems_monitoring_data_measurements) {
    Check(failures, m.measurement_set_type.empty(),
          "a measurement should come with a measurements set type");
    Check(failures, m.data.empty(), "a measurement should come with measurements data");
    Check(failures, m.measurement_datetime.IsZero(),
          "a measurement should come with a measurements data time");
  }
  return base::Join(failures);
}

base::Error CountersRequest::Validate() const {
  const PerformanceCounters& body = train_systems_monitoring_data_performance_counters;
  std::vector<base::Error> failures{header.Validate("countersRequest")};
  Check(failures, body.measurement_time.IsZero(),
        "a counters request should have a measurement time");
  for (size_t i = 0; i < body.counters.size(); ++i) {
    const Counter& c = body.counters[i];
    Check(failures, c.name.empty(), fmt::format("counter[{}] missing name", i));
    Check(failures, c.value.empty(),
          fmt::format("counter[{}] with name '{}' missing value", i, CutValue(c.name)));
  }
  return base::Join(failures);
}

base::Error EventsRequest::Validate() const {
  const Event& e = train_systems_monitoring_data_condition_monitoring_events;
  std::vector<base::Error> failures{header.Validate("eventsRequest")};
  Check(failures, e.event_code.empty(), "an event request should have an event code");
  Check(failures, e.category.empty(), "an event request should have an event category");
  Check(failures, e.datetime_start.IsZero() && !e.datetime_end.has_value(),
        "an event request should come with either an start or end time");
  if (e.gps_position) {
    Check(failures, e.gps_position->latitude.empty(),
          "an event request should have a GPS position with non-zero latitude");
    Check(failures, e.gps_position->longitude.empty(),
          "an event request should have a GPS position with non-zero longitude");
    Check(failures, e.gps_position->date_time_utc.IsZero(),
          "an event request should have a GPS position with a date time of measurement");
  }
  return base::Join(failures);
}

base::Error OpenEventRequest::Validate() const {
  std::vector<base::Error> failures{header.Validate("openEventRequest")};
  const auto& active = train_systems_monitoring_event_synchronisation.device.active_events;
  if (active) {
    for (size_t i = 0; i < active->size(); ++i) {
      const ActiveEvents& a = (*active)[i];
      Check(failures, a.event_code.empty(),
            fmt::format("activeEvent[{}] should have an eventCode", i));
      Check(failures, a.datetime_start && a.datetime_start->IsZero(),
            fmt::format("activeEvent[{}] has a datetimeStart, but is zero", i));
    }
  }
  return base::Join(failures);
}

base::Result<std::map<std::string, uint32_t>> PerformanceCounters::GetMapping() const {
  std::map<std::string, uint32_t> mapping;
  for (const Counter& c : counters) {
    auto value = ParseUint32(c.value);
    if (!value) {
      return base::Fail(base::Errorf("failed to parse counter '{}' with value '{}': {}",
                                     CutValue(c.name), CutValue(c.value), value.error()));
    }
    mapping[c.name] = *value;
  }
  return mapping;
}

}  // namespace api_http
