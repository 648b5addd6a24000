#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "internal/api/http/describe.h"
#include "internal/api/http/documents.h"

namespace api_http {

namespace {

// Check adds the message to the failures when the rule is broken; a message is only made then.
void Check(std::vector<base::Error>& failures, bool broken, std::string_view message) {
  if (broken) failures.push_back(base::Error::New(std::string(message)));
}

// Failures begins the failures of a document with those of its header: nothing is allocated
// for a document that breaks no rule.
std::vector<base::Error> Failures(const Header& header, std::string_view name) {
  std::vector<base::Error> failures;
  if (base::Error err = header.Validate(name)) failures.push_back(std::move(err));
  return failures;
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
  std::vector<base::Error> failures = Failures(header, "measurementsRequest");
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
  std::vector<base::Error> failures = Failures(header, "countersRequest");
  Check(failures, body.measurement_time.IsZero(),
        "a counters request should have a measurement time");
  for (size_t i = 0; i < body.counters.size(); ++i) {
    const Counter& c = body.counters[i];
    if (c.name.empty()) failures.push_back(base::Errorf("counter[{}] missing name", i));
    if (c.value.empty()) {
      failures.push_back(
          base::Errorf("counter[{}] with name '{}' missing value", i, CutValue(c.name)));
    }
  }
  return base::Join(failures);
}

base::Error EventsRequest::Validate() const {
  const Event& e = train_systems_monitoring_data_condition_monitoring_events;
  std::vector<base::Error> failures = Failures(header, "eventsRequest");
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
  std::vector<base::Error> failures = Failures(header, "openEventRequest");
  const auto& active = train_systems_monitoring_event_synchronisation.device.active_events;
  if (active) {
    for (size_t i = 0; i < active->size(); ++i) {
      const ActiveEvents& a = (*active)[i];
      if (a.event_code.empty()) {
        failures.push_back(base::Errorf("activeEvent[{}] should have an eventCode", i));
      }
      if (a.datetime_start && a.datetime_start->IsZero()) {
        failures.push_back(base::Errorf("activeEvent[{}] has a datetimeStart, but is zero", i));
      }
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
