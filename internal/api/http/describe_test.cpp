/*
 * Checks the text form of the request documents against whole expected strings or telling
 * fragments of them. The first tests decode JSON, so they also rest on what DecodeRequest leaves
 * in absent fields; the later ones fill the documents in code and reach odd bytes, extreme values
 * and exact lengths. Those also append to a buffer that already holds text, which must stay in
 * front unchanged.
 */
#include "internal/api/http/describe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace api_http {
namespace {

// The \n in the raw JSON is an escape that decoding turns into a line feed and the form escapes
// again. The +02:00 time comes out two hours earlier in UTC.
TEST(DescribeTest, ShowsEveryFieldOfTheDocument) {
  auto doc = DecodeRequest<EventsRequest>(R"({
    "header": {"rollingStockNumber": "4711", "messageCreation": "2024-05-01T12:00:00+02:00",
               "sequenceNumber": 5, "messageType": "t"},
    "trainSystemsMonitoringDataConditionMonitoringEvents": {
      "device": {"deviceName": "dev", "activeEvents": [{"eventCode": "A"}]},
      "category": "line\nbreak", "datetimeStart": "2024-05-01T10:00:00.5Z", "eventCode": "E1",
      "gpsPosition": {"latitude": "52.1", "longitude": "x"}, "trainId": 7}})");
  // The assertion ends the test here, since reading *doc without a value would be undefined.
  ASSERT_TRUE(doc.has_value()) << doc.error().Text();
  // Formatting through fmt also covers the formatter specialisation, which calls Describe. The
  // position has no time in the input, yet shows the zero time and not <nil>, as that field is not
  // optional.
  EXPECT_EQ(
      fmt::format("{}", *doc),
      R"({Header:{RollingStockNumber:"4711" MessageCreation:2024-05-01T10:00:00Z )"
      R"(SequenceNumber:5 MessageType:"t"} TrainSystemsMonitoringDataConditionMonitoringEvents:)"
      R"({Device:{DeviceName:"dev" SoftwareConfiguration:"" MeasurementTime:"" )"
      R"(ActiveEvents:[{EventCode:"A" Category:<nil> DatetimeStart:<nil>}]} )"
      R"(Category:"line\nbreak" DatetimeStart:2024-05-01T10:00:00.5Z DatetimeEnd:<nil> )"
      R"(EventCode:"E1" EventCounter:<nil> GPSPosition:{DateTimeUTC:0001-01-01T00:00:00Z )"
      R"(Latitude:"52.1" Longitude:"x"} TrainID:7}})");
}

TEST(DescribeTest, ShowsListsOfTheOtherDocuments) {
  auto measurements = DecodeRequest<MeasurementsRequest>(
      R"({"trainSystemsMonitoringDataMeasurements":[{"data":"AA=="},{"measurementSetType":"s"}]})");
  ASSERT_TRUE(measurements.has_value());
  // The fragment spans the end of one element and the start of the next, so it also checks the
  // blank between them.
  EXPECT_NE(Describe(*measurements)
                .find(R"(MeasurementDatetime:0001-01-01T00:00:00Z Data:"AA=="} {Device:)"),
            std::string::npos)
      << Describe(*measurements);
  auto counters_doc = DecodeRequest<CountersRequest>(
      R"({"trainSystemsMonitoringDataPerformanceCounters":{"counters":[{"counterName":"a","counterValue":"1"}]}})");
  ASSERT_TRUE(counters_doc.has_value());
  // The JSON keys counterName and counterValue appear under the form's own names, Name and Value.
  EXPECT_NE(Describe(*counters_doc).find(R"(Counters:[{Name:"a" Value:"1"}])"), std::string::npos)
      << Describe(*counters_doc);
  // In a document without any values, plain texts show as "" and only the optional list shows as
  // <nil>.
  EXPECT_EQ(
      Describe(OpenEventRequest{}),
      R"({Header:{RollingStockNumber:"" MessageCreation:0001-01-01T00:00:00Z SequenceNumber:0 )"
      R"(MessageType:""} TrainSystemsMonitoringEventSynchronisation:{Device:{DeviceName:"" )"
      R"(SoftwareConfiguration:"" MeasurementTime:"" ActiveEvents:<nil>}}})");
}

TEST(DescribeTest, EscapesTextsAndShowsAbsentOptionals) {
  using std::chrono::nanoseconds, std::chrono::seconds, std::chrono::sys_seconds;
  EventsRequest doc;
  // 1714564800 seconds is 2024-05-01T12:00:00Z, and 250000000 nanoseconds show as .25, without
  // trailing zeros. The last three bytes of the message type are U+2028, which is escaped although
  // it is valid UTF-8.
  doc.header = {
      .rolling_stock_number = "RS\x01\"4711\"\\",
      .message_creation = Time::FromParts(sys_seconds(seconds(1714564800)), nanoseconds(250000000)),
      .sequence_number = -5,
      .message_type = "t\xe2\x80\xa8"};
  Event& event = doc.train_systems_monitoring_data_condition_monitoring_events;
  event.device = {
      .device_name = "dev\tice",
      .software_configuration = "\xff\xfe",
      .measurement_time = "12:00",
      .active_events = std::vector<ActiveEvents>{
          {.event_code = "A", .category = std::nullopt, .datetime_start = std::nullopt},
          {.event_code = "B",
           .category = "cat\xc2\x85",
           .datetime_start = Time::FromParts(sys_seconds(seconds(0)), nanoseconds(1))}}};
  event.category = "\xef\xbb\xbf<bom>";
  // An optional that holds the zero time must print that time; <nil> is only for one without a
  // value, such as train_id here.
  event.datetime_end = Time{};
  // The lowest value is the longest integer to print: 20 characters with its sign.
  event.event_counter = std::numeric_limits<int64_t>::min();
  const std::string want =
      R"({Header:{RollingStockNumber:"RS\x01\"4711\"\\" MessageCreation:2024-05-01T12:00:00.25Z )"
      R"(SequenceNumber:-5 MessageType:"t\u2028"} )"
      R"(TrainSystemsMonitoringDataConditionMonitoringEvents:{Device:{DeviceName:"dev\tice" )"
      R"(SoftwareConfiguration:"\xff\xfe" MeasurementTime:"12:00" ActiveEvents:[{EventCode:"A" )"
      R"(Category:<nil> DatetimeStart:<nil>} {EventCode:"B" Category:"cat\u0085" )"
      R"(DatetimeStart:1970-01-01T00:00:00.000000001Z}]} Category:"\ufeff<bom>" )"
      R"(DatetimeStart:0001-01-01T00:00:00Z DatetimeEnd:0001-01-01T00:00:00Z EventCode:"" )"
      R"(EventCounter:-9223372036854775808 GPSPosition:<nil> TrainID:<nil>}})";
  EXPECT_EQ(Describe(doc), want);
  std::string out = "received invalid request: ";
  AppendDescribe(out, doc);
  EXPECT_EQ(out, "received invalid request: " + want);
}

// The form stops at kDescribeLimit wherever that falls, counting what it leaves out. Each
// document is a header whose rolling-stock number is a run of "a" and then the given text.
TEST(DescribeTest, CutsTheFormAtItsLimit) {
  using std::chrono::nanoseconds, std::chrono::seconds, std::chrono::sys_seconds;
  // The five nanoseconds add ten characters to the time, so 212 bytes instead of 202 follow the
  // closing quote of the number.
  const Time creation = Time::FromParts(sys_seconds(seconds(1714564800)), nanoseconds(5));
  struct Case {
    std::string name;
    size_t run;
    std::string then;
    Time message_creation;
    std::string tail;  // what the form shows after the run
  };
  // As written, 30 bytes precede the run, its opening quote counting two, and the closing quote
  // takes two more, which leaves 65504 of 65536 for the text. A run of 65502 has room for a
  // two-byte character; 65503 has not, and the spare byte goes to the next blank. The first case
  // thus cuts "xy" and the 202 bytes behind the quote, 204 in all. Each \x01 takes five bytes with
  // its backslash doubled, so 28 bytes hold five of the ten and then " Me".
  const Case cases[] = {
      {"a character that fits just",
       65502,
       "\xc3\xa9xy",
       {},
       "\xc3\xa9\" ... [204 more bytes cut]"},
      {"a character that would not fit whole",
       65503,
       "\xc3\xa9xy",
       {},
       "\"  ... [205 more bytes cut]"},
      {"within a time", 65486, "", creation, "\" MessageCreation:2 ... [194 more bytes cut]"},
      {"within a key", 65496, "", creation, "\" Message ... [204 more bytes cut]"},
      {"within escapes",
       65476,
       std::string(10, '\x01'),
       {},
       "\\x01\\x01\\x01\\x01\\x01\" Me ... [204 more bytes cut]"},
      // A quote takes two bytes as a JSON line writes it: with three left, an empty text keeps
      // one, and the closing brace fits behind it.
      {"an empty text with room for one quote",
       65434,
       "",
       {},
       "\" MessageCreation:0001-01-01T00:00:00Z SequenceNumber:0 MessageType:\"} ... [133 more "
       "bytes cut]"},
      {"an empty text with room for less",
       65435,
       "",
       {},
       "\" MessageCreation:0001-01-01T00:00:00Z SequenceNumber:0 MessageType:\" ... [134 more "
       "bytes cut]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenEventRequest doc;
    doc.header.rolling_stock_number = std::string(c.run, 'a') + c.then;
    doc.header.message_creation = c.message_creation;
    // The cut note in the tail comes on top of the limit.
    const std::string want = "{Header:{RollingStockNumber:\"" + std::string(c.run, 'a') + c.tail;
    EXPECT_EQ(Describe(doc), want);
    // Text already in the buffer does not count towards the limit, so the cut falls at the same
    // place.
    std::string out = "received invalid request: ";
    AppendDescribe(out, doc);
    EXPECT_EQ(out, "received invalid request: " + want);
  }
}

}  // namespace
}  // namespace api_http
