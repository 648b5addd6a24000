#include "internal/api/http/describe.h"

#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

#include "components/logger/quote.h"

namespace api_http {

namespace {

// Text collects the form of one document; each Put writes one value. Its size is counted as a
// log line writes it, escapes included (see logger::WrittenSize); beyond its limit it keeps no
// more and counts what it leaves out.
class Text {
 public:
  explicit Text(size_t limit) : limit_(limit) {}

  std::string Take() {
    if (cut_ > 0) out_ += logger::CutNote(cut_);
    return std::move(out_);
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
      std::string quoted;
      logger::AppendQuoted(quoted, std::string_view(v).substr(0, shown));
      Add(quoted);
    } else {
      last_ = '"';
    }
    cut_ += v.size() - shown;
  }
  void Put(int64_t v) { Add(std::to_string(v)); }
  void Put(const Time& v) { Add(FormatTime(v)); }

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

  // Add keeps what fits below the limit and counts the rest.
  void Add(std::string_view s) {
    if (s.empty()) return;
    last_ = s.back();
    const size_t kept = logger::WrittenPrefix(s, Room());
    out_.append(s.substr(0, kept));
    written_ += logger::WrittenSize(s.substr(0, kept));
    cut_ += s.size() - kept;
  }

  const size_t limit_;
  std::string out_;
  size_t written_ = 0;  // the size of out_ as a log line writes it
  char last_ = '\0';    // the last character written, kept or not
  size_t cut_ = 0;      // bytes left out
};

template <typename Part>
std::string Document(const Header& h, std::string_view name, const Part& part) {
  Text t(kDescribeLimit);
  t.Open();
  t.Field("Header", h).Field(name, part);
  t.Close();
  return t.Take();
}

}  // namespace

std::string Describe(const MeasurementsRequest& doc) {
  return Document(doc.header, "TrainSystemsMonitoringDataMeasurements",
                  doc.train_systems_monitoring_data_measurements);
}

std::string Describe(const CountersRequest& doc) {
  return Document(doc.header, "TrainSystemsMonitoringDataPerformanceCounters",
                  doc.train_systems_monitoring_data_performance_counters);
}

std::string Describe(const EventsRequest& doc) {
  return Document(doc.header, "TrainSystemsMonitoringDataConditionMonitoringEvents",
                  doc.train_systems_monitoring_data_condition_monitoring_events);
}

std::string Describe(const OpenEventRequest& doc) {
  return Document(doc.header, "TrainSystemsMonitoringEventSynchronisation",
                  doc.train_systems_monitoring_event_synchronisation);
}

std::string CutText(std::string_view text, size_t limit) { return logger::CutWritten(text, limit); }

}  // namespace api_http
