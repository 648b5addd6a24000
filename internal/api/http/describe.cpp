#include "internal/api/http/describe.h"

#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

namespace api_http {

namespace {

// text collects the form of one document; each put writes one value.
class text {
 public:
  std::string take() { return std::move(out_); }

  // field writes "name:value", a blank before it unless it opens a part.
  template <typename T>
  text& field(std::string_view name, const T& value) {
    if (!out_.empty() && out_.back() != '{') out_ += ' ';
    out_ += name;
    out_ += ':';
    put(value);
    return *this;
  }

  void open() { out_ += '{'; }
  void close() { out_ += '}'; }

  void put(const std::string& v) { fmt::format_to(std::back_inserter(out_), "{:?}", v); }
  void put(int64_t v) { out_ += std::to_string(v); }
  void put(const Time& v) { out_ += formatTime(v); }

  template <typename T>
  void put(const std::optional<T>& v) {
    if (v) {
      put(*v);
    } else {
      out_ += "<nil>";
    }
  }

  template <typename T>
  void put(const std::vector<T>& list) {
    out_ += '[';
    for (size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out_ += ' ';
      put(list[i]);
    }
    out_ += ']';
  }

  void put(const header& v) {
    open();
    field("RollingStockNumber", v.RollingStockNumber)
        .field("MessageCreation", v.MessageCreation)
        .field("SequenceNumber", v.SequenceNumber)
        .field("MessageType", v.MessageType);
    close();
  }

  void put(const activeEvents& v) {
    open();
    field("EventCode", v.EventCode)
        .field("Category", v.Category)
        .field("DatetimeStart", v.DatetimeStart);
    close();
  }

  void put(const device& v) {
    open();
    field("DeviceName", v.DeviceName)
        .field("SoftwareConfiguration", v.SoftwareConfiguration)
        .field("MeasurementTime", v.MeasurementTime)
        .field("ActiveEvents", v.ActiveEvents);
    close();
  }

  void put(const TrainSystemsMonitoringDataMeasurements& v) {
    open();
    field("Device", v.Device)
        .field("MeasurementSetType", v.MeasurementSetType)
        .field("MeasurementDatetime", v.MeasurementDatetime)
        .field("Data", v.Data);
    close();
  }

  void put(const counter& v) {
    open();
    field("Name", v.Name).field("Value", v.Value);
    close();
  }

  void put(const counters& v) {
    open();
    field("MeasurementTime", v.MeasurementTime)
        .field("Device", v.Device)
        .field("Counters", v.Counters);
    close();
  }

  void put(const gpsPosition& v) {
    open();
    field("DateTimeUTC", v.DateTimeUTC)
        .field("Latitude", v.Latitude)
        .field("Longitude", v.Longitude);
    close();
  }

  void put(const event& v) {
    open();
    field("Device", v.Device)
        .field("Category", v.Category)
        .field("DatetimeStart", v.DatetimeStart)
        .field("DatetimeEnd", v.DatetimeEnd)
        .field("EventCode", v.EventCode)
        .field("EventCounter", v.EventCounter)
        .field("GPSPosition", v.GPSPosition)
        .field("TrainID", v.TrainID);
    close();
  }

  void put(const openEvent& v) {
    open();
    field("Device", v.Device);
    close();
  }

 private:
  std::string out_;
};

template <typename Part>
std::string document(const header& h, std::string_view name, const Part& part) {
  text t;
  t.open();
  t.field("Header", h).field(name, part);
  t.close();
  return t.take();
}

}  // namespace

std::string describe(const measurementsRequest& doc) {
  return document(doc.Header, "TrainSystemsMonitoringDataMeasurements",
                  doc.TrainSystemsMonitoringDataMeasurements);
}

std::string describe(const countersRequest& doc) {
  return document(doc.Header, "TrainSystemsMonitoringDataPerformanceCounters",
                  doc.TrainSystemsMonitoringDataPerformanceCounters);
}

std::string describe(const eventsRequest& doc) {
  return document(doc.Header, "TrainSystemsMonitoringDataConditionMonitoringEvents",
                  doc.TrainSystemsMonitoringDataConditionMonitoringEvents);
}

std::string describe(const openEventRequest& doc) {
  return document(doc.Header, "TrainSystemsMonitoringEventSynchronisation",
                  doc.TrainSystemsMonitoringEventSynchronisation);
}

}  // namespace api_http
