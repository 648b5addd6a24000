// The fields of the request documents: for each struct its keys, in the order in which a decoder
// looks for errors, and the member that each fills.
#include <array>

#include "internal/api/http/document_place.h"
#include "internal/api/http/document_reader.h"
#include "internal/api/http/documents.h"

namespace api_http {

// The header stands first in the table of each request document, so an error in one of these
// fields is reported ahead of an error in the document's payload.
template <>
struct FieldsOf<Header> {
  static constexpr std::array kFields = {
      FieldOf<&Header::rolling_stock_number>("rollingStockNumber"),
      FieldOf<&Header::message_creation>("messageCreation"),
      FieldOf<&Header::sequence_number>("sequenceNumber"),
      FieldOf<&Header::message_type>("messageType"),
  };
};

// Unlike in Event, the members for category and datetimeStart are optional here, so an entry
// without these keys stays distinct from one with an empty text or a zero time.
template <>
struct FieldsOf<ActiveEvents> {
  static constexpr std::array kFields = {
      FieldOf<&ActiveEvents::event_code>("eventCode"),
      FieldOf<&ActiveEvents::category>("category"),
      FieldOf<&ActiveEvents::datetime_start>("datetimeStart"),
  };
};

// measurementTime fills a text member here, so a string such as "not a time" is kept as it is,
// while the same key in PerformanceCounters must hold a time.
template <>
struct FieldsOf<Device> {
  static constexpr std::array kFields = {
      FieldOf<&Device::device_name>("deviceName"),
      FieldOf<&Device::software_configuration>("softwareConfiguration"),
      FieldOf<&Device::measurement_time>("measurementTime"),
      FieldOf<&Device::active_events>("activeEvents"),
  };
};

template <>
struct FieldsOf<TrainSystemsMonitoringDataMeasurements> {
  using T = TrainSystemsMonitoringDataMeasurements;
  // The order decides which error a client sees: for {"data":1,"device":5} it is the one in
  // device, although data stands first in the text.
  static constexpr std::array kFields = {
      FieldOf<&T::device>("device"),
      FieldOf<&T::measurement_set_type>("measurementSetType"),
      FieldOf<&T::measurement_datetime>("measurementDatetime"),
      FieldOf<&T::data>("data"),
  };
};

template <>
struct FieldsOf<MeasurementsRequest> {
  static constexpr std::array kFields = {
      FieldOf<&MeasurementsRequest::header>("header"),
      FieldOf<&MeasurementsRequest::train_systems_monitoring_data_measurements>(
          "trainSystemsMonitoringDataMeasurements"),
  };
};

template <>
struct FieldsOf<Counter> {
  static constexpr std::array kFields = {
      FieldOf<&Counter::name>("counterName"),
      FieldOf<&Counter::value>("counterValue"),
  };
};

template <>
struct FieldsOf<PerformanceCounters> {
  static constexpr std::array kFields = {
      FieldOf<&PerformanceCounters::measurement_time>("measurementTime"),
      FieldOf<&PerformanceCounters::device>("device"),
      FieldOf<&PerformanceCounters::counters>("counters"),
  };
};

template <>
struct FieldsOf<CountersRequest> {
  static constexpr std::array kFields = {
      FieldOf<&CountersRequest::header>("header"),
      FieldOf<&CountersRequest::train_systems_monitoring_data_performance_counters>(
          "trainSystemsMonitoringDataPerformanceCounters"),
  };
};

// Latitude and longitude are texts: "52.1" is read, while the bare number 52.1 is an error.
template <>
struct FieldsOf<GPSPosition> {
  static constexpr std::array kFields = {
      FieldOf<&GPSPosition::date_time_utc>("datetimeUTC"),
      FieldOf<&GPSPosition::latitude>("latitude"),
      FieldOf<&GPSPosition::longitude>("longitude"),
  };
};

template <>
struct FieldsOf<Event> {
  // The whole device, its active events included, is searched for errors before category and the
  // fields after it.
  static constexpr std::array kFields = {
      FieldOf<&Event::device>("device"),
      FieldOf<&Event::category>("category"),
      FieldOf<&Event::datetime_start>("datetimeStart"),
      FieldOf<&Event::datetime_end>("datetimeEnd"),
      FieldOf<&Event::event_code>("eventCode"),
      FieldOf<&Event::event_counter>("eventCounter"),
      FieldOf<&Event::gps_position>("gpsPosition"),
      FieldOf<&Event::train_id>("trainId"),
  };
};

template <>
struct FieldsOf<EventsRequest> {
  static constexpr std::array kFields = {
      FieldOf<&EventsRequest::header>("header"),
      FieldOf<&EventsRequest::train_systems_monitoring_data_condition_monitoring_events>(
          "trainSystemsMonitoringDataConditionMonitoringEvents"),
  };
};

template <>
struct FieldsOf<OpenEvent> {
  static constexpr std::array kFields = {
      FieldOf<&OpenEvent::device>("device"),
  };
};

template <>
struct FieldsOf<OpenEventRequest> {
  static constexpr std::array kFields = {
      FieldOf<&OpenEventRequest::header>("header"),
      FieldOf<&OpenEventRequest::train_systems_monitoring_event_synchronisation>(
          "trainSystemsMonitoringEventSynchronisation"),
  };
};

namespace {

// Reads the body along the place that kPlaceOf<T> describes. The specializations of DecodeRequest
// below differ only in T.
template <typename T>
base::Result<T> Decode(std::string_view body) {
  // Checked at compile time: a document type whose fields nest deeper than kMaxPlaceDepth does not
  // build, instead of failing while a body is read.
  static_assert(PlaceDepth(kPlaceOf<T>) <= kMaxPlaceDepth);
  // Value-initialized, so that a plain number whose key is absent from the body is 0 and not
  // indeterminate.
  T doc{};
  // On an error the partly filled doc is dropped and the caller gets the error alone.
  if (base::Error err = ReadDocument(body, kPlaceOf<T>, &doc)) return base::Fail(err);
  return doc;
}

}  // namespace

// Decode is local to this source, so callers elsewhere reach it through these explicit
// specializations. A new kind of request document needs one of its own beside its field table.
template <>
base::Result<MeasurementsRequest> DecodeRequest<MeasurementsRequest>(std::string_view body) {
  return Decode<MeasurementsRequest>(body);
}

template <>
base::Result<CountersRequest> DecodeRequest<CountersRequest>(std::string_view body) {
  return Decode<CountersRequest>(body);
}

template <>
base::Result<EventsRequest> DecodeRequest<EventsRequest>(std::string_view body) {
  return Decode<EventsRequest>(body);
}

template <>
base::Result<OpenEventRequest> DecodeRequest<OpenEventRequest>(std::string_view body) {
  return Decode<OpenEventRequest>(body);
}

}  // namespace api_http
