#include "internal/api/http/describe.h"

#include <gtest/gtest.h>

#include <string>

namespace api_http {
namespace {

TEST(DescribeTest, ShowsEveryFieldOfTheDocument) {
  auto doc = DecodeRequest<EventsRequest>(R"({
    "header": {"rollingStockNumber": "4711", "messageCreation": "2024-05-01T12:00:00+02:00",
               "sequenceNumber": 5, "messageType": "t"},
    "trainSystemsMonitoringDataConditionMonitoringEvents": {
      "device": {"deviceName": "dev", "activeEvents": [{"eventCode": "A"}]},
      "category": "line\nbreak", "datetimeStart": "2024-05-01T10:00:00.5Z", "eventCode": "E1",
      "gpsPosition": {"latitude": "52.1", "longitude": "x"}, "trainId": 7}})");
  ASSERT_TRUE(doc.has_value()) << doc.error().Text();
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
  EXPECT_NE(Describe(*measurements)
                .find(R"(MeasurementDatetime:0001-01-01T00:00:00Z Data:"AA=="} {Device:)"),
            std::string::npos)
      << Describe(*measurements);
  auto counters_doc = DecodeRequest<CountersRequest>(
      R"({"trainSystemsMonitoringDataPerformanceCounters":{"counters":[{"counterName":"a","counterValue":"1"}]}})");
  ASSERT_TRUE(counters_doc.has_value());
  EXPECT_NE(Describe(*counters_doc).find(R"(Counters:[{Name:"a" Value:"1"}])"), std::string::npos)
      << Describe(*counters_doc);
  EXPECT_EQ(
      Describe(OpenEventRequest{}),
      R"({Header:{RollingStockNumber:"" MessageCreation:0001-01-01T00:00:00Z SequenceNumber:0 )"
      R"(MessageType:""} TrainSystemsMonitoringEventSynchronisation:{Device:{DeviceName:"" )"
      R"(SoftwareConfiguration:"" MeasurementTime:"" ActiveEvents:<nil>}}})");
}

}  // namespace
}  // namespace api_http
