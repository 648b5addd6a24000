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
struct header {
  std::string RollingStockNumber;  // "rollingStockNumber"
  Time MessageCreation;            // "messageCreation"
  int64_t SequenceNumber = 0;      // "sequenceNumber"
  std::string MessageType;         // "messageType"

  // validate checks the header of the document called name.
  base::Error validate(std::string_view name) const;
};

// activeEvents is one event that is open on a device.
struct activeEvents {
  std::string EventCode;                // "eventCode"
  std::optional<std::string> Category;  // "category"
  std::optional<Time> DatetimeStart;    // "datetimeStart"
};

// device names the sender of a part of a document.
struct device {
  std::string DeviceName;                                 // "deviceName"
  std::string SoftwareConfiguration;                      // "softwareConfiguration"
  std::string MeasurementTime;                            // "measurementTime", a text
  std::optional<std::vector<activeEvents>> ActiveEvents;  // "activeEvents"
};

// TrainSystemsMonitoringDataMeasurements is one measurement set.
struct TrainSystemsMonitoringDataMeasurements {
  device Device;                   // "device"
  std::string MeasurementSetType;  // "measurementSetType"
  Time MeasurementDatetime;        // "measurementDatetime"
  std::string Data;                // "data", standard Base64
};

// measurementsRequest is the measurement-set document.
struct measurementsRequest {
  header Header;  // "header"
  // "trainSystemsMonitoringDataMeasurements"
  std::vector<api_http::TrainSystemsMonitoringDataMeasurements>
      TrainSystemsMonitoringDataMeasurements;

  base::Error validate() const;
};

// counter is one performance counter; its value is a text holding a decimal number.
struct counter {
  std::string Name;   // "counterName"
  std::string Value;  // "counterValue"
};

// counters is the body of the performance-counter document.
struct counters {
  Time MeasurementTime;           // "measurementTime"
  device Device;                  // "device"
  std::vector<counter> Counters;  // "counters"

  // getMapping reads every counter value as an unsigned 32-bit decimal number and maps the
  // counter names to them; of equal names the later counter wins.
  base::Result<std::map<std::string, uint32_t>> getMapping() const;
};

// countersRequest is the performance-counter document.
struct countersRequest {
  header Header;  // "header"
  // "trainSystemsMonitoringDataPerformanceCounters"
  counters TrainSystemsMonitoringDataPerformanceCounters;

  base::Error validate() const;
};

// gpsPosition is where an event happened; latitude and longitude are decimal number texts.
struct gpsPosition {
  Time DateTimeUTC;       // "datetimeUTC"
  std::string Latitude;   // "latitude"
  std::string Longitude;  // "longitude"
};

// event is one condition-monitoring event.
struct event {
  device Device;                           // "device"
  std::string Category;                    // "category"
  Time DatetimeStart;                      // "datetimeStart"
  std::optional<Time> DatetimeEnd;         // "datetimeEnd"
  std::string EventCode;                   // "eventCode"
  std::optional<int64_t> EventCounter;     // "eventCounter"
  std::optional<gpsPosition> GPSPosition;  // "gpsPosition"
  std::optional<int64_t> TrainID;          // "trainId"
};

// eventsRequest is the condition-monitoring event document.
struct eventsRequest {
  header Header;  // "header"
  // "trainSystemsMonitoringDataConditionMonitoringEvents"
  event TrainSystemsMonitoringDataConditionMonitoringEvents;

  base::Error validate() const;
};

// openEvent holds the device whose "activeEvents" are the events that are open.
struct openEvent {
  device Device;  // "device"
};

// openEventRequest is the event-synchronisation document.
struct openEventRequest {
  header Header;  // "header"
  // "trainSystemsMonitoringEventSynchronisation"
  openEvent TrainSystemsMonitoringEventSynchronisation;

  base::Error validate() const;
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
base::Result<measurementsRequest> DecodeRequest<measurementsRequest>(std::string_view body);
template <>
base::Result<countersRequest> DecodeRequest<countersRequest>(std::string_view body);
template <>
base::Result<eventsRequest> DecodeRequest<eventsRequest>(std::string_view body);
template <>
base::Result<openEventRequest> DecodeRequest<openEventRequest>(std::string_view body);

}  // namespace api_http
