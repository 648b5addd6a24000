// The JSON request documents of the ingest endpoints: their fields, decoding and validation.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/base/error.h"
#include "internal/api/http/errors.h"
#include "internal/api/http/time.h"

namespace api_http {

// The documents are plain values; each is built by one request and is not shared, so none is
// thread-safe beyond what a value is. Empty texts, 0, the zero Time and empty lists stand for
// absent or null fields; std::optional marks the fields where absent differs from empty.

// header is the part that every document carries under "header".
struct Header {
  std::string rolling_stock_number;  // "rollingStockNumber"
  Time message_creation;             // "messageCreation"
  int64_t sequence_number = 0;       // "sequenceNumber"
  std::string message_type;          // "messageType"

  // validate checks the header of the document called name.
  base::Error Validate(std::string_view name) const;
};

// active_events is one event that is open on a device.
struct ActiveEvents {
  std::string event_code;               // "eventCode"
  std::optional<std::string> category;  // "category"
  std::optional<Time> datetime_start;   // "datetimeStart"
};

// device names the sender of a part of a document.
struct Device {
  std::string device_name;                                 // "deviceName"
  std::string software_configuration;                      // "softwareConfiguration"
  std::string measurement_time;                            // "measurementTime", a text
  std::optional<std::vector<ActiveEvents>> active_events;  // "activeEvents"
};

// TrainSystemsMonitoringDataMeasurements is one measurement set.
struct TrainSystemsMonitoringDataMeasurements {
  Device device;                     // "device"
  std::string measurement_set_type;  // "measurementSetType"
  Time measurement_datetime;         // "measurementDatetime"
  std::string data;                  // "data", standard Base64
};

// MeasurementsRequest is the measurement-set document.
struct MeasurementsRequest {
  Header header;  // "header"
  // "trainSystemsMonitoringDataMeasurements"
  std::vector<api_http::TrainSystemsMonitoringDataMeasurements>
      train_systems_monitoring_data_measurements;

  base::Error Validate() const;
};

// counter is one performance counter; its value is a text holding a decimal number.
struct Counter {
  std::string name;   // "counterName"
  std::string value;  // "counterValue"
};

// counters is the body of the performance-counter document.
struct PerformanceCounters {
  Time measurement_time;          // "measurementTime"
  Device device;                  // "device"
  std::vector<Counter> counters;  // "counters"

  // GetMapping reads every counter value as an unsigned 32-bit decimal number and maps the
  // counter names to them; of equal names the later counter wins.
  base::Result<std::map<std::string, uint32_t>> GetMapping() const;
};

// CountersRequest is the performance-counter document.
struct CountersRequest {
  Header header;  // "header"
  // "trainSystemsMonitoringDataPerformanceCounters"
  PerformanceCounters train_systems_monitoring_data_performance_counters;

  base::Error Validate() const;
};

// GPSPosition is where an event happened; latitude and longitude are decimal number texts.
struct GPSPosition {
  Time date_time_utc;     // "datetimeUTC"
  std::string latitude;   // "latitude"
  std::string longitude;  // "longitude"
};

// event is one condition-monitoring event.
struct Event {
  Device device;                            // "device"
  std::string category;                     // "category"
  Time datetime_start;                      // "datetimeStart"
  std::optional<Time> datetime_end;         // "datetimeEnd"
  std::string event_code;                   // "eventCode"
  std::optional<int64_t> event_counter;     // "eventCounter"
  std::optional<GPSPosition> gps_position;  // "gpsPosition"
  std::optional<int64_t> train_id;          // "trainId"
};

// EventsRequest is the condition-monitoring event document.
struct EventsRequest {
  Header header;  // "header"
  // "trainSystemsMonitoringDataConditionMonitoringEvents"
  Event train_systems_monitoring_data_condition_monitoring_events;

  base::Error Validate() const;
};

// OpenEvent holds the device whose "activeEvents" are the events that are open.
struct OpenEvent {
  Device device;  // "device"
};

// OpenEventRequest is the event-synchronisation document.
struct OpenEventRequest {
  Header header;  // "header"
  // "trainSystemsMonitoringEventSynchronisation"
  OpenEvent train_systems_monitoring_event_synchronisation;

  base::Error Validate() const;
};

// DecodeRequest reads a request body into a document of type T (one of the four requests).
// Only the first JSON value of the body is read; whatever follows it is ignored. The value
// must be an object, or null for an empty document. Object keys match fields exactly, or else
// without regard to letter case; when several keys differ from a field's key only in case
// and none matches it exactly, the key that sorts first by its bytes is taken. Values under
// keys that match no field are skipped while parsing, whatever they hold; a key given twice
// counts with its last value. Ill-formed UTF-8 reads as U+FFFD. A null keeps a field empty (an
// optional one absent). Texts must be JSON strings, integers JSON numbers without fraction or
// exponent within the signed 64-bit range, times strings that ParseTime reads; anything else
// fails, and so does a document with more than kMaxListEntries list entries. Every failure is
// an error that Is ErrDecode. Thread-safe.
template <typename T>
base::Result<T> DecodeRequest(std::string_view body);

template <>
base::Result<MeasurementsRequest> DecodeRequest<MeasurementsRequest>(std::string_view body);
template <>
base::Result<CountersRequest> DecodeRequest<CountersRequest>(std::string_view body);
template <>
base::Result<EventsRequest> DecodeRequest<EventsRequest>(std::string_view body);
template <>
base::Result<OpenEventRequest> DecodeRequest<OpenEventRequest>(std::string_view body);

}  // namespace api_http
