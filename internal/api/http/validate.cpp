#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "components/logger/quote.h"
#include "internal/api/http/describe.h"
#include "internal/api/http/documents.h"

namespace api_http {

namespace {

// Failures collects the messages of the rules a document breaks, in rule order, while their
// joined text fits what a warning logs of it (kErrorLimit as written); of the messages after
// that it counts only the bytes, for the note that ends the cut text. So a document that breaks
// a rule in each of many entries costs no more than the warning shows. A document that breaks
// no rule allocates nothing.
class Failures {
 public:
  Failures(const Header& header, std::string_view name) {
    if (base::Error err = header.Validate(name)) Add(std::move(err));
  }

  // Check adds the message when the rule is broken.
  void Check(bool broken, std::string_view message) {
    if (!broken) return;
    if (full_) {
      cut_ += message.size() + 1;
      return;
    }
    Add(base::Error::New(std::string(message)));
  }

  // Addf adds the formatted message.
  template <typename... Args>
  void Addf(fmt::format_string<const Args&...> format, const Args&... args) {
    if (full_) {
      cut_ += fmt::formatted_size(format, args...) + 1;
      return;
    }
    Add(base::Error::New(fmt::format(format, args...)));
  }

  // Error gives the messages joined one per line; when some were left out, the text is cut to
  // kErrorLimit with a note that counts every byte left out.
  base::Error Error() const {
    base::Error joined = base::Join(failures_);
    if (cut_ == 0) return joined;
    const std::string& text = joined.Text();
    const size_t keep = logger::WrittenPrefix(text, kErrorLimit - logger::kCutNoteRoom);
    std::string cut_text = text.substr(0, keep);
    logger::AppendCutNote(cut_text, text.size() - keep + cut_);
    return base::Error::Wrap(std::move(cut_text), failures_);
  }

 private:
  void Add(base::Error err) {
    written_ += logger::WrittenSize(err.Text()) + logger::WrittenSize("\n");
    failures_.push_back(std::move(err));
    full_ = written_ > kErrorLimit;
  }

  std::vector<base::Error> failures_;
  size_t written_ = 0;  // of the joined messages, as a line writes them
  size_t cut_ = 0;      // bytes of the messages left out, with their line breaks
  bool full_ = false;
};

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
  Failures failures(header, "measurementsRequest");
  for (const auto& m : train_systems_monitoring_data_measurements) {
    failures.Check(m.measurement_set_type.empty(),
                   "a measurement should come with a measurements set type");
    failures.Check(m.data.empty(), "a measurement should come with measurements data");
    failures.Check(m.measurement_datetime.IsZero(),
                   "a measurement should come with a measurements data time");
  }
  return failures.Error();
}

base::Error CountersRequest::Validate() const {
  const PerformanceCounters& body = train_systems_monitoring_data_performance_counters;
  Failures failures(header, "countersRequest");
  failures.Check(body.measurement_time.IsZero(),
                 "a counters request should have a measurement time");
  for (size_t i = 0; i < body.counters.size(); ++i) {
    const Counter& c = body.counters[i];
    if (c.name.empty()) failures.Addf("counter[{}] missing name", i);
    if (c.value.empty()) {
      failures.Addf("counter[{}] with name '{}' missing value", i, CutValue(c.name));
    }
  }
  return failures.Error();
}

base::Error EventsRequest::Validate() const {
  const Event& e = train_systems_monitoring_data_condition_monitoring_events;
  Failures failures(header, "eventsRequest");
  failures.Check(e.event_code.empty(), "an event request should have an event code");
  failures.Check(e.category.empty(), "an event request should have an event category");
  failures.Check(e.datetime_start.IsZero() && !e.datetime_end.has_value(),
                 "an event request should come with either an start or end time");
  if (e.gps_position) {
    failures.Check(e.gps_position->latitude.empty(),
                   "an event request should have a GPS position with non-zero latitude");
    failures.Check(e.gps_position->longitude.empty(),
                   "an event request should have a GPS position with non-zero longitude");
    failures.Check(e.gps_position->date_time_utc.IsZero(),
                   "an event request should have a GPS position with a date time of measurement");
  }
  return failures.Error();
}

base::Error OpenEventRequest::Validate() const {
  Failures failures(header, "openEventRequest");
  const auto& active = train_systems_monitoring_event_synchronisation.device.active_events;
  if (active) {
    for (size_t i = 0; i < active->size(); ++i) {
      const ActiveEvents& a = (*active)[i];
      if (a.event_code.empty()) failures.Addf("activeEvent[{}] should have an eventCode", i);
      if (a.datetime_start && a.datetime_start->IsZero()) {
        failures.Addf("activeEvent[{}] has a datetimeStart, but is zero", i);
      }
    }
  }
  return failures.Error();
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
