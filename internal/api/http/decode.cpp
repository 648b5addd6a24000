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

using json = nlohmann::json;

// where names the place of a value in the document for error texts, as a chain from the
// value up to the document; its text is put together only when an error needs it.
struct where {
  const where* parent = nullptr;
  std::string_view key;  // the member key, or empty for a list element
  size_t index = 0;      // the list index when key is empty

  std::string text() const {
    if (parent == nullptr) return "document";
    std::string out = parent->parent == nullptr ? std::string() : parent->text();
    if (!key.empty()) return out.empty() ? std::string(key) : out + "." + std::string(key);
    return out + "[" + std::to_string(index) + "]";
  }
};

base::Error fail(const where& at, std::string_view what) {
  return base::Errorf("{}: \"{}\": {}", ErrDecode, at.text(), what);
}

base::Error wrongType(const where& at, std::string_view want, const json& got) {
  return fail(at, fmt::format("expected {}, got {}", want, got.type_name()));
}

// firstError gives the first error of a list evaluated in order, or none.
base::Error firstError(std::initializer_list<base::Error> errs) {
  for (const base::Error& err : errs) {
    if (err) return err;
  }
  return {};
}

// read fills out from the value v at the place at. v is never null here; a JSON null keeps
// out as it is.
base::Error read(json& v, const where& at, std::string& out) {
  if (v.is_null()) return {};
  if (!v.is_string()) return wrongType(at, "a string", v);
  // Each member is read at most once (no two fields share a key), so the text can move out.
  out = std::move(v.get_ref<std::string&>());
  return {};
}

base::Error read(json& v, const where& at, int64_t& out) {
  if (v.is_null()) return {};
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = v.get<int64_t>();
    return {};
  }
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return fail(at, fmt::format("number {} is out of the range of a 64-bit integer", u));
    }
    out = static_cast<int64_t>(u);
    return {};
  }
  if (v.is_number_float()) {
    return fail(at, fmt::format("number {} is not a 64-bit integer", v.dump()));
  }
  return wrongType(at, "an integer", v);
}

base::Error read(json& v, const where& at, Time& out) {
  if (v.is_null()) return {};
  if (!v.is_string()) return wrongType(at, "a time string", v);
  auto parsed = parseTime(v.get_ref<const std::string&>());
  if (!parsed) return fail(at, parsed.error().Text());
  out = *parsed;
  return {};
}

// Optional fields: null and absent both leave them absent.
template <typename T>
base::Error read(json& v, const where& at, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  T value{};
  if (base::Error err = read(v, at, value)) return err;
  out = std::move(value);
  return {};
}

template <typename T>
base::Error read(json& v, const where& at, std::vector<T>& out) {
  if (v.is_null()) return {};
  if (!v.is_array()) return wrongType(at, "an array", v);
  auto& elements = v.get_ref<json::array_t&>();
  out.clear();
  out.reserve(elements.size());
  for (size_t i = 0; i < elements.size(); ++i) {
    if (base::Error err = read(elements[i], where{&at, {}, i}, out.emplace_back())) return err;
  }
  return {};
}

// field reads the member key of the object o at the place at into out, when there is one.
template <typename T>
base::Error field(json& o, const where& at, std::string_view key, T& out) {
  json* v = findKey(o, key);
  if (v == nullptr) return {};
  return read(*v, where{&at, key, 0}, out);
}

base::Error fields(json& o, const where& at, header& out) {
  return firstError({field(o, at, "rollingStockNumber", out.RollingStockNumber),
                     field(o, at, "messageCreation", out.MessageCreation),
                     field(o, at, "sequenceNumber", out.SequenceNumber),
                     field(o, at, "messageType", out.MessageType)});
}

base::Error fields(json& o, const where& at, activeEvents& out) {
  return firstError({field(o, at, "eventCode", out.EventCode),
                     field(o, at, "category", out.Category),
                     field(o, at, "datetimeStart", out.DatetimeStart)});
}

base::Error fields(json& o, const where& at, device& out) {
  return firstError({field(o, at, "deviceName", out.DeviceName),
                     field(o, at, "softwareConfiguration", out.SoftwareConfiguration),
                     field(o, at, "measurementTime", out.MeasurementTime),
                     field(o, at, "activeEvents", out.ActiveEvents)});
}

base::Error fields(json& o, const where& at, TrainSystemsMonitoringDataMeasurements& out) {
  return firstError({field(o, at, "device", out.Device),
                     field(o, at, "measurementSetType", out.MeasurementSetType),
                     field(o, at, "measurementDatetime", out.MeasurementDatetime),
                     field(o, at, "data", out.Data)});
}

base::Error fields(json& o, const where& at, measurementsRequest& out) {
  return firstError(
      {field(o, at, "header", out.Header), field(o, at, "trainSystemsMonitoringDataMeasurements",
                                                 out.TrainSystemsMonitoringDataMeasurements)});
}

base::Error fields(json& o, const where& at, counter& out) {
  return firstError(
      {field(o, at, "counterName", out.Name), field(o, at, "counterValue", out.Value)});
}

base::Error fields(json& o, const where& at, counters& out) {
  return firstError({field(o, at, "measurementTime", out.MeasurementTime),
                     field(o, at, "device", out.Device), field(o, at, "counters", out.Counters)});
}

base::Error fields(json& o, const where& at, countersRequest& out) {
  return firstError({field(o, at, "header", out.Header),
                     field(o, at, "trainSystemsMonitoringDataPerformanceCounters",
                           out.TrainSystemsMonitoringDataPerformanceCounters)});
}

base::Error fields(json& o, const where& at, gpsPosition& out) {
  return firstError({field(o, at, "datetimeUTC", out.DateTimeUTC),
                     field(o, at, "latitude", out.Latitude),
                     field(o, at, "longitude", out.Longitude)});
}

base::Error fields(json& o, const where& at, event& out) {
  return firstError(
      {field(o, at, "device", out.Device), field(o, at, "category", out.Category),
       field(o, at, "datetimeStart", out.DatetimeStart),
       field(o, at, "datetimeEnd", out.DatetimeEnd), field(o, at, "eventCode", out.EventCode),
       field(o, at, "eventCounter", out.EventCounter), field(o, at, "gpsPosition", out.GPSPosition),
       field(o, at, "trainId", out.TrainID)});
}

base::Error fields(json& o, const where& at, eventsRequest& out) {
  return firstError({field(o, at, "header", out.Header),
                     field(o, at, "trainSystemsMonitoringDataConditionMonitoringEvents",
                           out.TrainSystemsMonitoringDataConditionMonitoringEvents)});
}

base::Error fields(json& o, const where& at, openEvent& out) {
  return field(o, at, "device", out.Device);
}

base::Error fields(json& o, const where& at, openEventRequest& out) {
  return firstError({field(o, at, "header", out.Header),
                     field(o, at, "trainSystemsMonitoringEventSynchronisation",
                           out.TrainSystemsMonitoringEventSynchronisation)});
}

// The shapes of the documents: what parseDocument keeps of a body. They name the same keys as
// the fields functions above.
const documentShape kValueShape = documentShape::Value();
const documentShape kHeaderShape = documentShape::Object({{"rollingStockNumber", &kValueShape},
                                                          {"messageCreation", &kValueShape},
                                                          {"sequenceNumber", &kValueShape},
                                                          {"messageType", &kValueShape}});
const documentShape kActiveEventShape = documentShape::Object(
    {{"eventCode", &kValueShape}, {"category", &kValueShape}, {"datetimeStart", &kValueShape}});
const documentShape kActiveEventsShape = documentShape::List(&kActiveEventShape);
const documentShape kDeviceShape = documentShape::Object({{"deviceName", &kValueShape},
                                                          {"softwareConfiguration", &kValueShape},
                                                          {"measurementTime", &kValueShape},
                                                          {"activeEvents", &kActiveEventsShape}});
const documentShape kMeasurementShape =
    documentShape::Object({{"device", &kDeviceShape},
                           {"measurementSetType", &kValueShape},
                           {"measurementDatetime", &kValueShape},
                           {"data", &kValueShape}});
const documentShape kMeasurementsShape = documentShape::List(&kMeasurementShape);
const documentShape kMeasurementsRequestShape = documentShape::Object(
    {{"header", &kHeaderShape}, {"trainSystemsMonitoringDataMeasurements", &kMeasurementsShape}});
const documentShape kCounterShape =
    documentShape::Object({{"counterName", &kValueShape}, {"counterValue", &kValueShape}});
const documentShape kCounterListShape = documentShape::List(&kCounterShape);
const documentShape kCountersShape = documentShape::Object({{"measurementTime", &kValueShape},
                                                            {"device", &kDeviceShape},
                                                            {"counters", &kCounterListShape}});
const documentShape kCountersRequestShape =
    documentShape::Object({{"header", &kHeaderShape},
                           {"trainSystemsMonitoringDataPerformanceCounters", &kCountersShape}});
const documentShape kGPSPositionShape = documentShape::Object(
    {{"datetimeUTC", &kValueShape}, {"latitude", &kValueShape}, {"longitude", &kValueShape}});
const documentShape kEventShape = documentShape::Object({{"device", &kDeviceShape},
                                                         {"category", &kValueShape},
                                                         {"datetimeStart", &kValueShape},
                                                         {"datetimeEnd", &kValueShape},
                                                         {"eventCode", &kValueShape},
                                                         {"eventCounter", &kValueShape},
                                                         {"gpsPosition", &kGPSPositionShape},
                                                         {"trainId", &kValueShape}});
const documentShape kEventsRequestShape =
    documentShape::Object({{"header", &kHeaderShape},
                           {"trainSystemsMonitoringDataConditionMonitoringEvents", &kEventShape}});
const documentShape kOpenEventShape = documentShape::Object({{"device", &kDeviceShape}});
const documentShape kOpenEventRequestShape = documentShape::Object(
    {{"header", &kHeaderShape}, {"trainSystemsMonitoringEventSynchronisation", &kOpenEventShape}});

// Objects: a JSON null keeps the object as it is; the members fill it field by field.
template <typename T>
requires requires(json& o, const where& at, T& out) { fields(o, at, out); }
base::Error read(json& v, const where& at, T& out) {
  if (v.is_null()) return {};
  if (!v.is_object()) return wrongType(at, "an object", v);
  return fields(v, at, out);
}

template <typename T>
base::Result<T> decode(std::string_view body, const documentShape& shape) {
  auto root = parseDocument(body, shape);
  if (!root) return base::Fail(root.error());
  T doc{};
  try {
    if (base::Error err = read(*root, where{}, doc)) return base::Fail(err);
  } catch (const std::exception& ex) {  // out of memory: the body is refused like bad input
    return base::Fail(base::Errorf("{}: {}", ErrDecode, ex.what()));
  }
  return doc;
}

}  // namespace

template <>
base::Result<measurementsRequest> decodeRequest<measurementsRequest>(std::string_view body) {
  return decode<measurementsRequest>(body, kMeasurementsRequestShape);
}

template <>
base::Result<countersRequest> decodeRequest<countersRequest>(std::string_view body) {
  return decode<countersRequest>(body, kCountersRequestShape);
}

template <>
base::Result<eventsRequest> decodeRequest<eventsRequest>(std::string_view body) {
  return decode<eventsRequest>(body, kEventsRequestShape);
}

template <>
base::Result<openEventRequest> decodeRequest<openEventRequest>(std::string_view body) {
  return decode<openEventRequest>(body, kOpenEventRequestShape);
}

}  // namespace api_http
