/*
 * Checks the validation of the four request documents, and the reading of counter values as
 * numbers. The request tests are tables: each body goes through ValidationOf, which decodes and
 * validates it, and the resulting text is compared whole, so a change to the wording, order or
 * line breaks of the messages breaks a row. The header message comes first wherever it appears,
 * because Failures adds it in its constructor. The later tests look at the causes behind the
 * joined text, at the cut of an overlong text, and at GetMapping on records built without JSON.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "components/logger/quote.h"
#include "internal/api/http/describe.h"
#include "internal/api/http/documents.h"

namespace api_http {
namespace {

// One row of a request table. The body is also streamed into the failure output, as the rows have
// no names.
struct Case {
  std::string body;
  std::string want;  // the joined messages; empty for a valid document
};

// ValidationOf decodes the body, which must decode, and gives the text of its validation.
template <typename T>
std::string ValidationOf(const std::string& body) {
  auto doc = DecodeRequest<T>(body);
  if (!doc) {
    // ADD_FAILURE is used because the ASSERT macros return void and cannot stand in a function
    // that returns a string. The text returned next equals no expected text, so the row's own
    // comparison fails as well.
    ADD_FAILURE() << body << ": " << doc.error().Text();
    return "<not decoded>";
  }
  return doc->Validate().Text();
}

// A bare member without the outer braces, so each row can splice it into an object and put the
// comma after it. Its number is not empty, which is all that the header rule asks.
const std::string kHeader = R"("header":{"rollingStockNumber":"4711"})";

// The measurement messages carry no index, so two entries that break the same rule give the same
// line twice. In the last row the entry {} breaks all three rules and the second entry only the
// time rule, as year 1 written out counts as the zero time just like a missing one: four lines in
// all. The body null decodes to a document without a header or entries, so only the header rule
// fails.
TEST(ValidateTest, MeasurementsRequest) {
  const std::string time = R"("measurementDatetime":"2024-05-01T10:00:00Z")";
  const Case cases[] = {
      {"{" + kHeader + "}", ""},
      {"{" + kHeader + R"(,"trainSystemsMonitoringDataMeasurements":[]})", ""},
      {"{" + kHeader +
           R"(,"trainSystemsMonitoringDataMeasurements":[{"measurementSetType":"a","data":"AA==",)" +
           time + "}]}",
       ""},
      {"null", "measurementsRequest should come with the rolling stock number in the header"},
      {R"({"header":{"rollingStockNumber":""},"trainSystemsMonitoringDataMeasurements":[{"measurementSetType":"a",)" +
           time + "}]}",
       "measurementsRequest should come with the rolling stock number in the header\n"
       "a measurement should come with measurements data"},
      {"{" + kHeader +
           R"(,"trainSystemsMonitoringDataMeasurements":[{},{"measurementSetType":"a","data":"AA==","measurementDatetime":"0001-01-01T00:00:00Z"}]})",
       "a measurement should come with a measurements set type\n"
       "a measurement should come with measurements data\n"
       "a measurement should come with a measurements data time\n"
       "a measurement should come with a measurements data time"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValidationOf<MeasurementsRequest>(c.body), c.want) << c.body;
  }
}

// Indexes in the messages count from 0 and include the entries that pass: of four counters the
// first is complete, so the messages start at counter[1]. The entry {} breaks both rules and gives
// the name message before the value message, with nothing between the quotes. The value "0"
// passes, since the rule looks at the text and not at the number.
TEST(ValidateTest, CountersRequest) {
  const std::string body = R"("trainSystemsMonitoringDataPerformanceCounters":)";
  const std::string time = R"("measurementTime":"2024-05-01T10:00:00Z")";
  const Case cases[] = {
      {"{" + kHeader + "," + body + "{" + time + "}}", ""},
      {"{" + kHeader + "," + body + "{" + time +
           R"(,"counters":[{"counterName":"a","counterValue":"0"}]}})",
       ""},
      {"{" + kHeader + "}", "a counters request should have a measurement time"},
      {"{}",
       "countersRequest should come with the rolling stock number in the header\n"
       "a counters request should have a measurement time"},
      {"{" + kHeader + "," + body + "{" + time +
           R"(,"counters":[{"counterName":"a","counterValue":"1"},{"counterValue":"2"},{"counterName":"c"},{}]}})",
       "counter[1] missing name\n"
       "counter[2] with name 'c' missing value\n"
       "counter[3] missing name\n"
       "counter[3] with name '' missing value"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValidationOf<CountersRequest>(c.body), c.want) << c.body;
  }
}

TEST(ValidateTest, EventsRequest) {
  // Wraps the members of one event in a document with a passing header, so that the rows show
  // event messages only.
  auto doc = [](const std::string& event) {
    return "{" + kHeader + R"(,"trainSystemsMonitoringDataConditionMonitoringEvents":{)" + event +
           "}}";
  };
  // Ends in a comma, so every row that uses it must add at least one more member to stay valid
  // JSON.
  const std::string base = R"("eventCode":"E","category":"C",)";
  const std::string gps_time = R"("datetimeUTC":"2024-05-01T10:00:00Z")";
  const Case cases[] = {
      {doc(base + R"("datetimeStart":"2024-05-01T10:00:00Z")"), ""},
      {doc(base + R"("datetimeEnd":"2024-05-01T10:00:00Z")"), ""},
      // an end that is itself the zero time still counts as given
      {doc(base + R"("datetimeEnd":"0001-01-01T00:00:00Z")"), ""},
      {doc(base +
           R"("datetimeEnd":"2024-05-01T10:00:00Z","gpsPosition":{"latitude":"0","longitude":"0",)" +
           gps_time + "}"),
       ""},
      {doc(base + R"("datetimeStart":"0001-01-01T00:00:00Z","datetimeEnd":null)"),
       "an event request should come with either an start or end time"},
      {doc(""),
       "an event request should have an event code\n"
       "an event request should have an event category\n"
       "an event request should come with either an start or end time"},
      {doc(base + R"("datetimeStart":"2024-05-01T10:00:00Z","gpsPosition":{})"),
       "an event request should have a GPS position with non-zero latitude\n"
       "an event request should have a GPS position with non-zero longitude\n"
       "an event request should have a GPS position with a date time of measurement"},
      {doc(base + R"("datetimeStart":"2024-05-01T10:00:00Z","gpsPosition":{"latitude":"52.1",)" +
           gps_time + "}"),
       "an event request should have a GPS position with non-zero longitude"},
      {doc(base + R"("datetimeStart":"2024-05-01T10:00:00Z","gpsPosition":null)"), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValidationOf<EventsRequest>(c.body), c.want) << c.body;
  }
  // Written out by hand because doc puts the header into every body. The event itself is complete,
  // which leaves the header message alone.
  EXPECT_EQ(
      ValidationOf<EventsRequest>(R"({"trainSystemsMonitoringDataConditionMonitoringEvents":{)" +
                                  base + R"("datetimeStart":"2024-05-01T10:00:00Z"}})"),
      "eventsRequest should come with the rolling stock number in the header");
}

// A start time is optional here: missing or null passes, and only one that is given and zero is
// reported. Within an entry the code message precedes the start message, and all messages of entry
// 0 precede those of entry 1.
TEST(ValidateTest, OpenEventRequest) {
  // The argument follows deviceName directly, so it has to begin with its own comma or be empty.
  auto doc = [](const std::string& active) {
    return "{" + kHeader +
           R"(,"trainSystemsMonitoringEventSynchronisation":{"device":{"deviceName":"d")" + active +
           "}}}";
  };
  const Case cases[] = {
      {doc(""), ""},
      {doc(R"(,"activeEvents":[])"), ""},
      {doc(R"(,"activeEvents":[{"eventCode":"A"},{"eventCode":"B","datetimeStart":"2024-05-01T10:00:00Z"}])"),
       ""},
      {doc(R"(,"activeEvents":[{"eventCode":"A","datetimeStart":null},{"eventCode":"B","datetimeStart":"0001-01-01T00:00:00Z"}])"),
       "activeEvent[1] has a datetimeStart, but is zero"},
      {doc(R"(,"activeEvents":[{"datetimeStart":"0001-01-01T00:00:00Z"},{}])"),
       "activeEvent[0] should have an eventCode\n"
       "activeEvent[0] has a datetimeStart, but is zero\n"
       "activeEvent[1] should have an eventCode"},
      {R"({"trainSystemsMonitoringEventSynchronisation":{"device":{"activeEvents":[{}]}}})",
       "openEventRequest should come with the rolling stock number in the header\n"
       "activeEvent[0] should have an eventCode"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValidationOf<OpenEventRequest>(c.body), c.want) << c.body;
  }
}

TEST(ValidateTest, MessagesStayApartAsJoinedErrors) {
  auto doc = DecodeRequest<CountersRequest>(R"({"header":{}})");
  ASSERT_TRUE(doc.has_value());
  const base::Error err = doc->Validate();
  // An ASSERT, because the next line indexes the list. A header that is present but has no number
  // breaks the header rule, so that message is cause 0 and the time message cause 1.
  ASSERT_EQ(err.Causes().size(), 2u);
  EXPECT_EQ(err.Causes()[1].Text(), "a counters request should have a measurement time");
}

// Many broken rules: the error holds the messages that fit what a warning logs, then the note
// counts every byte left out, as if the whole text had been cut. Fewer: the whole text.
TEST(ValidateTest, StopsCollectingOnceTheLoggedTextIsFull) {
  const std::string set_type = "a measurement should come with a measurements set type";
  const std::string data = "a measurement should come with measurements data";
  const std::string time = "a measurement should come with a measurements data time";
  // Each entry {} adds 160 bytes: messages of 54, 48 and 55 bytes and three line breaks. With the
  // 75 bytes of the header message the whole text has 235, 16075 and 1600075 bytes. Which of them
  // are cut is left to the comparison with kErrorLimit below.
  for (const size_t entries : {size_t{1}, size_t{100}, size_t{10000}}) {
    SCOPED_TRACE(entries);
    std::string body = R"({"trainSystemsMonitoringDataMeasurements":[)";
    // Builds the text that would result without any limit, as the yardstick for both outcomes. The
    // body has no header, so the header message opens it.
    std::string whole =
        "measurementsRequest should come with the rolling stock number in the header";
    for (size_t i = 0; i < entries; ++i) {
      body += i == 0 ? "{}" : ",{}";
      whole += "\n" + set_type + "\n" + data + "\n" + time;
    }
    const std::string text = ValidationOf<MeasurementsRequest>(body + "]}");
    // The limit applies to the size as a log line writes the text, which is why WrittenSize is
    // used here and not size().
    if (logger::WrittenSize(whole) <= kErrorLimit) {
      EXPECT_EQ(text, whole);
      continue;
    }
    EXPECT_LE(logger::WrittenSize(text), kErrorLimit);
    // Searches from the back, since the note ends the text; what stands before it is the part
    // kept.
    const size_t note = text.rfind(" ... [");
    ASSERT_NE(note, std::string::npos);
    const std::string kept = text.substr(0, note);
    EXPECT_EQ(whole.substr(0, kept.size()), kept);
    // The note counts plain bytes, not written ones. Failures adds what it cut off the joined text
    // to the bytes of the messages it never stored, each with its line break, and the sum must
    // equal what is absent from the whole text.
    EXPECT_EQ(text.substr(note), logger::CutNote(whole.size() - kept.size()));
    // Guards against cutting far too early: a nearly empty text with a correct note would pass all
    // the checks above.
    EXPECT_GT(kept.size(), kErrorLimit / 2);
  }
}

TEST(GetMappingTest, ReadsUnsigned32BitDecimalValues) {
  struct ValueCase {
    std::string value;
    bool ok;
    // Compared only when ok is true; the failing rows carry a filler 0.
    uint32_t want;
  };
  // 4294967295 is the largest value of 32 bits, so the next number is out of range. Leading zeros
  // are plain digits, hence 007 reads as 7. For 0x10, 1.0 and 12a the parse stops after the
  // leading digits, and the leftover text makes it fail; signs and a leading blank stop it at the
  // first character.
  const ValueCase cases[] = {
      {"0", true, 0},           {"12", true, 12},
      {"007", true, 7},         {"4294967295", true, 4294967295u},
      {"4294967296", false, 0}, {"99999999999999999999999", false, 0},
      {"-1", false, 0},         {"+1", false, 0},
      {"0x10", false, 0},       {"1.0", false, 0},
      {" 1", false, 0},         {"1 ", false, 0},
      {"12a", false, 0},        {"", false, 0},
  };
  for (const ValueCase& c : cases) {
    PerformanceCounters doc;
    // Filled directly, without decoding or Validate, so that GetMapping is tested on values that
    // validation would report.
    doc.counters = {{.name = "n", .value = c.value}};
    auto mapping = doc.GetMapping();
    ASSERT_EQ(mapping.has_value(), c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(mapping->at("n"), c.want) << c.value;
    } else {
      // Only the start is compared, because the reason after it differs between out of range and
      // invalid syntax.
      EXPECT_TRUE(mapping.error().Text().starts_with("failed to parse counter 'n' with value '" +
                                                     c.value + "': "))
          << mapping.error().Text();
    }
  }
}

TEST(GetMappingTest, LaterNamesWinAndTheFirstFailureStops) {
  PerformanceCounters doc;
  // The name a is assigned 1 and then 3, so the mapping ends with two entries and no error about
  // the repeat.
  doc.counters = {{"a", "1"}, {"b", "2"}, {"a", "3"}};
  auto mapping = doc.GetMapping();
  ASSERT_TRUE(mapping.has_value());
  EXPECT_EQ(*mapping, (std::map<std::string, uint32_t>{{"a", 3}, {"b", 2}}));

  // Unlike Validate, GetMapping returns at the first failure: the error names b only, though c
  // would fail too.
  doc.counters = {{"a", "1"}, {"b", "x"}, {"c", "-1"}};
  auto failed = doc.GetMapping();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Text(),
            "failed to parse counter 'b' with value 'x': parsing \"x\": invalid syntax");
  EXPECT_TRUE(PerformanceCounters{}.GetMapping()->empty());
}

}  // namespace
}  // namespace api_http
