#include <fmt/format.h>

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "internal/api/http/documents.h"
#include "internal/api/http/json_value.h"

namespace api_http {

namespace {

using Json = nlohmann::json;

// Where names the place of a value in the document for error texts, as a chain from the
// value up to the document; its text is put together only when an error needs it.
struct Where {
  const Where* parent = nullptr;
  std::string_view key;  // the member key, or empty for a list element
  size_t index = 0;      // the list index when key is empty

  std::string Text() const {
    if (parent == nullptr) return "document";
    std::string out = parent->parent == nullptr ? std::string() : parent->Text();
    if (!key.empty()) return out.empty() ? std::string(key) : out + "." + std::string(key);
    return out + "[" + std::to_string(index) + "]";
  }
};

base::Error Fail(const Where& at, std::string_view what) {
  return base::Errorf("{}: \"{}\": {}", ErrDecode, at.Text(), what);
}

base::Error WrongType(const Where& at, std::string_view want, const Json& got) {
  return Fail(at, fmt::format("expected {}, got {}", want, got.type_name()));
}

// FirstError gives the first error of a list evaluated in order, or none.
base::Error FirstError(std::initializer_list<base::Error> errs) {
  for (const base::Error& err : errs) {
    if (err) return err;
  }
  return {};
}

// Read fills out from the value v at the place at. v is never null here; a JSON null keeps
// out as it is.
base::Error Read(Json& v, const Where& at, std::string& out) {
  if (v.is_null()) return {};
  if (!v.is_string()) return WrongType(at, "a string", v);
  // Each member is read at most once (no two fields share a key), so the text can move out.
  out = std::move(v.get_ref<std::string&>());
  return {};
}

base::Error Read(Json& v, const Where& at, int64_t& out) {
  if (v.is_null()) return {};
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = v.get<int64_t>();
    return {};
  }
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return Fail(at, fmt::format("number {} is out of the range of a 64-bit integer", u));
    }
    out = static_cast<int64_t>(u);
    return {};
  }
  if (v.is_number_float()) {
    return Fail(at, fmt::format("number {} is not a 64-bit integer", v.dump()));
  }
  return WrongType(at, "an integer", v);
}

base::Error Read(Json& v, const Where& at, Time& out) {
  if (v.is_null()) return {};
  if (!v.is_string()) return WrongType(at, "a time string", v);
  auto parsed = ParseTime(v.get_ref<const std::string&>());
  if (!parsed) return Fail(at, parsed.error().Text());
  out = *parsed;
  return {};
}

// Optional fields: null and absent both leave them absent.
template <typename T>
base::Error Read(Json& v, const Where& at, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  T value{};
  if (base::Error err = Read(v, at, value)) return err;
  out = std::move(value);
  return {};
}

template <typename T>
base::Error Read(Json& v, const Where& at, std::vector<T>& out) {
  if (v.is_null()) return {};
  if (!v.is_array()) return WrongType(at, "an array", v);
  auto& elements = v.get_ref<Json::array_t&>();
  out.clear();
  out.reserve(elements.size());
  for (size_t i = 0; i < elements.size(); ++i) {
    if (base::Error err = Read(elements[i], Where{&at, {}, i}, out.emplace_back())) return err;
  }
  return {};
}

// Field reads the member key of the object o at the place at into out, when there is one.
template <typename T>
base::Error Field(Json& o, const Where& at, std::string_view key, T& out) {
  // ParseDocument kept each field under its own name, whatever the key's spelling.
  auto& members = o.get_ref<Json::object_t&>();
  auto it = members.find(key);
  if (it == members.end()) return {};
  return Read(it->second, Where{&at, key, 0}, out);
}

base::Error Fields(Json& o, const Where& at, Header& out) {
  return FirstError({Field(o, at, "rollingStockNumber", out.rolling_stock_number),
                     Field(o, at, "messageCreation", out.message_creation),
                     Field(o, at, "sequenceNumber", out.sequence_number),
                     Field(o, at, "messageType", out.message_type)});
}

base::Error Fields(Json& o, const Where& at, ActiveEvents& out) {
  return FirstError({Field(o, at, "eventCode", out.event_code),
                     Field(o, at, "category", out.category),
                     Field(o, at, "datetimeStart", out.datetime_start)});
}

base::Error Fields(Json& o, const Where& at, Device& out) {
  return FirstError({Field(o, at, "deviceName", out.device_name),
                     Field(o, at, "softwareConfiguration", out.software_configuration),
                     Field(o, at, "measurementTime", out.measurement_time),
                     Field(o, at, "activeEvents", out.active_events)});
}

base::Error Fields(Json& o, const Where& at, TrainSystemsMonitoringDataMeasurements& out) {
  return FirstError({Field(o, at, "device", out.device),
                     Field(o, at, "measurementSetType", out.measurement_set_type),
                     Field(o, at, "measurementDatetime", out.measurement_datetime),
                     Field(o, at, "data", out.data)});
}

base::Error Fields(Json& o, const Where& at, MeasurementsRequest& out) {
  return FirstError(
      {Field(o, at, "header", out.header), Field(o, at, "trainSystemsMonitoringDataMeasurements",
                                                 out.train_systems_monitoring_data_measurements)});
}

base::Error Fields(Json& o, const Where& at, Counter& out) {
  return FirstError(
      {Field(o, at, "counterName", out.name), Field(o, at, "counterValue", out.value)});
}

base::Error Fields(Json& o, const Where& at, PerformanceCounters& out) {
  return FirstError({Field(o, at, "measurementTime", out.measurement_time),
                     Field(o, at, "device", out.device), Field(o, at, "counters", out.counters)});
}

base::Error Fields(Json& o, const Where& at, CountersRequest& out) {
  return FirstError({Field(o, at, "header", out.header),
                     Field(o, at, "trainSystemsMonitoringDataPerformanceCounters",
                           out.train_systems_monitoring_data_performance_counters)});
}

base::Error Fields(Json& o, const Where& at, GPSPosition& out) {
  return FirstError({Field(o, at, "datetimeUTC", out.date_time_utc),
                     Field(o, at, "latitude", out.latitude),
                     Field(o, at, "longitude", out.longitude)});
}

base::Error Fields(Json& o, const Where& at, Event& out) {
  return FirstError(
      {Field(o, at, "device", out.device), Field(o, at, "category", out.category),
       Field(o, at, "datetimeStart", out.datetime_start),
       Field(o, at, "datetimeEnd", out.datetime_end), Field(o, at, "eventCode", out.event_code),
       Field(o, at, "eventCounter", out.event_counter),
       Field(o, at, "gpsPosition", out.gps_position), Field(o, at, "trainId", out.train_id)});
}

base::Error Fields(Json& o, const Where& at, EventsRequest& out) {
  return FirstError({Field(o, at, "header", out.header),
                     Field(o, at, "trainSystemsMonitoringDataConditionMonitoringEvents",
                           out.train_systems_monitoring_data_condition_monitoring_events)});
}

base::Error Fields(Json& o, const Where& at, OpenEvent& out) {
  return Field(o, at, "device", out.device);
}

base::Error Fields(Json& o, const Where& at, OpenEventRequest& out) {
  return FirstError({Field(o, at, "header", out.header),
                     Field(o, at, "trainSystemsMonitoringEventSynchronisation",
                           out.train_systems_monitoring_event_synchronisation)});
}

// The shapes of the documents: what ParseDocument keeps of a body. They name the same keys as
// the fields functions above.
const DocumentShape kValueShape = DocumentShape::Value();
const DocumentShape kHeaderShape = DocumentShape::Object({{"rollingStockNumber", &kValueShape},
                                                          {"messageCreation", &kValueShape},
                                                          {"sequenceNumber", &kValueShape},
                                                          {"messageType", &kValueShape}});
const DocumentShape kActiveEventShape = DocumentShape::Object(
    {{"eventCode", &kValueShape}, {"category", &kValueShape}, {"datetimeStart", &kValueShape}});
const DocumentShape kActiveEventsShape = DocumentShape::List(&kActiveEventShape);
const DocumentShape kDeviceShape = DocumentShape::Object({{"deviceName", &kValueShape},
                                                          {"softwareConfiguration", &kValueShape},
                                                          {"measurementTime", &kValueShape},
                                                          {"activeEvents", &kActiveEventsShape}});
const DocumentShape kMeasurementShape =
    DocumentShape::Object({{"device", &kDeviceShape},
                           {"measurementSetType", &kValueShape},
                           {"measurementDatetime", &kValueShape},
                           {"data", &kValueShape}});
const DocumentShape kMeasurementsShape = DocumentShape::List(&kMeasurementShape);
const DocumentShape kMeasurementsRequestShape = DocumentShape::Object(
    {{"header", &kHeaderShape}, {"trainSystemsMonitoringDataMeasurements", &kMeasurementsShape}});
const DocumentShape kCounterShape =
    DocumentShape::Object({{"counterName", &kValueShape}, {"counterValue", &kValueShape}});
const DocumentShape kCounterListShape = DocumentShape::List(&kCounterShape);
const DocumentShape kCountersShape = DocumentShape::Object({{"measurementTime", &kValueShape},
                                                            {"device", &kDeviceShape},
                                                            {"counters", &kCounterListShape}});
const DocumentShape kCountersRequestShape =
    DocumentShape::Object({{"header", &kHeaderShape},
                           {"trainSystemsMonitoringDataPerformanceCounters", &kCountersShape}});
const DocumentShape kGPSPositionShape = DocumentShape::Object(
    {{"datetimeUTC", &kValueShape}, {"latitude", &kValueShape}, {"longitude", &kValueShape}});
const DocumentShape kEventShape = DocumentShape::Object({{"device", &kDeviceShape},
                                                         {"category", &kValueShape},
                                                         {"datetimeStart", &kValueShape},
                                                         {"datetimeEnd", &kValueShape},
                                                         {"eventCode", &kValueShape},
                                                         {"eventCounter", &kValueShape},
                                                         {"gpsPosition", &kGPSPositionShape},
                                                         {"trainId", &kValueShape}});
const DocumentShape kEventsRequestShape =
    DocumentShape::Object({{"header", &kHeaderShape},
                           {"trainSystemsMonitoringDataConditionMonitoringEvents", &kEventShape}});
const DocumentShape kOpenEventShape = DocumentShape::Object({{"device", &kDeviceShape}});
const DocumentShape kOpenEventRequestShape = DocumentShape::Object(
    {{"header", &kHeaderShape}, {"trainSystemsMonitoringEventSynchronisation", &kOpenEventShape}});

// Objects: a JSON null keeps the object as it is; the members fill it field by field.
template <typename T>
  requires requires(Json& o, const Where& at, T& out) { Fields(o, at, out); }
base::Error Read(Json& v, const Where& at, T& out) {
  if (v.is_null()) return {};
  if (!v.is_object()) return WrongType(at, "an object", v);
  return Fields(v, at, out);
}

template <typename T>
base::Result<T> Decode(std::string_view body, const DocumentShape& shape) {
  auto root = ParseDocument(body, shape);
  if (!root) return base::Fail(root.error());
  T doc{};
  try {
    if (base::Error err = Read(*root, Where{}, doc)) return base::Fail(err);
  } catch (const std::exception& ex) {  // out of memory: the body is refused like bad input
    return base::Fail(base::Errorf("{}: {}", ErrDecode, ex.what()));
  }
  return doc;
}

}  // namespace

template <>
base::Result<MeasurementsRequest> DecodeRequest<MeasurementsRequest>(std::string_view body) {
  return Decode<MeasurementsRequest>(body, kMeasurementsRequestShape);
}

template <>
base::Result<CountersRequest> DecodeRequest<CountersRequest>(std::string_view body) {
  return Decode<CountersRequest>(body, kCountersRequestShape);
}

template <>
base::Result<EventsRequest> DecodeRequest<EventsRequest>(std::string_view body) {
  return Decode<EventsRequest>(body, kEventsRequestShape);
}

template <>
base::Result<OpenEventRequest> DecodeRequest<OpenEventRequest>(std::string_view body) {
  return Decode<OpenEventRequest>(body, kOpenEventRequestShape);
}

}  // namespace api_http
