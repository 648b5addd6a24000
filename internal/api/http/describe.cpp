#include "internal/api/http/describe.h"

#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

namespace api_http {

namespace {

std::string cutNote(size_t cut) { return fmt::format(" ... [{} more bytes cut]", cut); }

// utf8Prefix gives the length of s cut to at most n bytes without splitting a UTF-8 sequence.
size_t utf8Prefix(std::string_view s, size_t n) {
  if (n >= s.size()) return s.size();
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

// text collects the form of one document; each put writes one value. Beyond its limit it
// keeps no more and counts what it leaves out.
class text {
 public:
  explicit text(size_t limit) : limit_(limit) {}

  std::string take() {
    if (cut_ > 0) out_ += cutNote(cut_);
    return std::move(out_);
  }

  // field writes "name:value", a blank before it unless it opens a part.
  template <typename T>
  text& field(std::string_view name, const T& value) {
    if (last_ != '\0' && last_ != '{') add(" ");
    add(name);
    add(":");
    put(value);
    return *this;
  }

  void open() { add("{"); }
  void close() { add("}"); }

  void put(const std::string& v) {
    // Only as much of a long text is quoted as can still be kept.
    const size_t room = out_.size() < limit_ ? limit_ - out_.size() : 0;
    const size_t shown = v.size() + 2 <= room ? v.size() : utf8Prefix(v, room);
    add(fmt::format("{:?}", std::string_view(v).substr(0, shown)));
    cut_ += v.size() - shown;
  }
  void put(int64_t v) { add(std::to_string(v)); }
  void put(const Time& v) { add(formatTime(v)); }

  template <typename T>
  void put(const std::optional<T>& v) {
    if (v) {
      put(*v);
    } else {
      add("<nil>");
    }
  }

  template <typename T>
  void put(const std::vector<T>& list) {
    add("[");
    for (size_t i = 0; i < list.size(); ++i) {
      if (i > 0) add(" ");
      put(list[i]);
    }
    add("]");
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
  // add keeps what fits below the limit and counts the rest.
  void add(std::string_view s) {
    if (s.empty()) return;
    last_ = s.back();
    const size_t room = out_.size() < limit_ ? limit_ - out_.size() : 0;
    const size_t kept = s.size() <= room ? s.size() : utf8Prefix(s, room);
    out_.append(s.substr(0, kept));
    cut_ += s.size() - kept;
  }

  const size_t limit_;
  std::string out_;
  char last_ = '\0';  // the last character written, kept or not
  size_t cut_ = 0;    // bytes left out
};

template <typename Part>
std::string document(const header& h, std::string_view name, const Part& part) {
  text t(kDescribeLimit);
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

std::string cutText(std::string text, size_t limit) {
  if (text.size() <= limit) return text;
  const size_t kept = utf8Prefix(text, limit);
  const size_t cut = text.size() - kept;
  text.resize(kept);
  return text + cutNote(cut);
}

}  // namespace api_http
