#include "internal/api/http/describe.h"

#include <charconv>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

#include "components/logger/quote.h"

namespace api_http {

namespace {

// Text appends the form of one document to a buffer; each Put writes one value. Its size is
// counted as a log line writes it, escapes included (see logger::WrittenSize); beyond its limit it
// keeps no more and counts what it leaves out. Every piece is written straight into the buffer
// and what does not fit is taken back, so that nothing else is allocated.
class Text {
 public:
  Text(std::string& out, size_t limit) : out_(out), limit_(limit) {}

  // Finish ends the form with the cut note, when something was left out.
  void Finish() {
    if (cut_ > 0) logger::AppendCutNote(out_, cut_);
  }

  // Field writes "name:value", a blank before it unless it opens a part.
  template <typename T>
  Text& Field(std::string_view name, const T& value) {
    if (last_ != '\0' && last_ != '{') Add(" ");
    Add(name);
    Add(":");
    Put(value);
    return *this;
  }

  void Open() { Add("{"); }
  void Close() { Add("}"); }

  void Put(const std::string& v) {
    // Only as much of a long text is quoted as can still be kept.
    const size_t shown = logger::QuotedPrefix(v, Room());
    if (shown > 0 || v.empty()) {
      const size_t at = out_.size();
      logger::AppendQuoted(out_, std::string_view(v).substr(0, shown));
      Keep(at);
    } else {
      last_ = '"';
    }
    cut_ += v.size() - shown;
  }
  void Put(int64_t v) {
    char digits[24];
    Add(std::string_view(digits, std::to_chars(digits, digits + sizeof digits, v).ptr));
  }
  void Put(const Time& v) {
    const size_t at = out_.size();
    AppendTime(out_, v);
    Keep(at);
  }

  template <typename T>
  void Put(const std::optional<T>& v) {
    if (v) {
      Put(*v);
    } else {
      Add("<nil>");
    }
  }

  template <typename T>
  void Put(const std::vector<T>& list) {
    Add("[");
    for (size_t i = 0; i < list.size(); ++i) {
      if (i > 0) Add(" ");
      Put(list[i]);
    }
    Add("]");
  }

  void Put(const Header& v) {
    Open();
    Field("RollingStockNumber", v.rolling_stock_number)
        .Field("MessageCreation", v.message_creation)
        .Field("SequenceNumber", v.sequence_number)
        .Field("MessageType", v.message_type);
    Close();
  }

  void Put(const ActiveEvents& v) {
    Open();
    Field("EventCode", v.event_code)
        .Field("Category", v.category)
        .Field("DatetimeStart", v.datetime_start);
    Close();
  }

  void Put(const Device& v) {
    Open();
    Field("DeviceName", v.device_name)
        .Field("SoftwareConfiguration", v.software_configuration)
        .Field("MeasurementTime", v.measurement_time)
        .Field("ActiveEvents", v.active_events);
    Close();
  }

  void Put(const TrainSystemsMonitoringDataMeasurements& v) {
    Open();
    Field("Device", v.device)
        .Field("MeasurementSetType", v.measurement_set_type)
        .Field("MeasurementDatetime", v.measurement_datetime)
        .Field("Data", v.data);
    Close();
  }

  void Put(const Counter& v) {
    Open();
    Field("Name", v.name).Field("Value", v.value);
    Close();
  }

  void Put(const PerformanceCounters& v) {
    Open();
    Field("MeasurementTime", v.measurement_time)
        .Field("Device", v.device)
        .Field("Counters", v.counters);
    Close();
  }

  void Put(const GPSPosition& v) {
    Open();
    Field("DateTimeUTC", v.date_time_utc)
        .Field("Latitude", v.latitude)
        .Field("Longitude", v.longitude);
    Close();
  }

  void Put(const Event& v) {
    Open();
    Field("Device", v.device)
        .Field("Category", v.category)
        .Field("DatetimeStart", v.datetime_start)
        .Field("DatetimeEnd", v.datetime_end)
        .Field("EventCode", v.event_code)
        .Field("EventCounter", v.event_counter)
        .Field("GPSPosition", v.gps_position)
        .Field("TrainID", v.train_id);
    Close();
  }

  void Put(const OpenEvent& v) {
    Open();
    Field("Device", v.device);
    Close();
  }

 private:
  size_t Room() const { return written_ < limit_ ? limit_ - written_ : 0; }

  // Add writes a piece, keeping what fits below the limit and counting the rest.
  void Add(std::string_view s) {
    const size_t at = out_.size();
    out_.append(s);
    Keep(at);
  }

  // Keep takes the piece written from at on: what fits below the limit stays, the rest is taken
  // back and counted.
  void Keep(size_t at) {
    const std::string_view s = std::string_view(out_).substr(at);
    if (s.empty()) return;
    last_ = s.back();
    const size_t kept = logger::WrittenPrefix(s, Room());
    written_ += logger::WrittenSize(s.substr(0, kept));
    cut_ += s.size() - kept;
    out_.resize(at + kept);
  }

  std::string& out_;
  const size_t limit_;
  size_t written_ = 0;  // the size of the form as a log line writes it
  char last_ = '\0';    // the last character written, kept or not
  size_t cut_ = 0;      // bytes left out
};

template <typename Part>
void Document(std::string& out, size_t limit, const Header& h, std::string_view name,
              const Part& part) {
  Text t(out, limit);
  t.Open();
  t.Field("Header", h).Field(name, part);
  t.Close();
  t.Finish();
}

template <typename T>
std::string Described(const T& doc) {
  std::string out;
  AppendDescribe(out, doc);
  return out;
}

}  // namespace

void AppendDescribe(std::string& out, const MeasurementsRequest& doc, size_t limit) {
  Document(out, limit, doc.header, "TrainSystemsMonitoringDataMeasurements",
           doc.train_systems_monitoring_data_measurements);
}

void AppendDescribe(std::string& out, const CountersRequest& doc, size_t limit) {
  Document(out, limit, doc.header, "TrainSystemsMonitoringDataPerformanceCounters",
           doc.train_systems_monitoring_data_performance_counters);
}

void AppendDescribe(std::string& out, const EventsRequest& doc, size_t limit) {
  Document(out, limit, doc.header, "TrainSystemsMonitoringDataConditionMonitoringEvents",
           doc.train_systems_monitoring_data_condition_monitoring_events);
}

void AppendDescribe(std::string& out, const OpenEventRequest& doc, size_t limit) {
  Document(out, limit, doc.header, "TrainSystemsMonitoringEventSynchronisation",
           doc.train_systems_monitoring_event_synchronisation);
}

std::string Describe(const MeasurementsRequest& doc) { return Described(doc); }
std::string Describe(const CountersRequest& doc) { return Described(doc); }
std::string Describe(const EventsRequest& doc) { return Described(doc); }
std::string Describe(const OpenEventRequest& doc) { return Described(doc); }

std::string CutText(std::string_view text, size_t limit) { return logger::CutWritten(text, limit); }

void AppendCutText(std::string& out, std::string_view text, size_t limit) {
  logger::AppendCutWritten(out, text, limit);
}

}  // namespace api_http
