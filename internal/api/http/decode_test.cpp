/*
 * Feeds JSON texts to DecodeRequest and compares the decoded members or the error text; the
 * folding of keys is also tested directly through EqualFold. Tables of cases run through one loop
 * each, and the failing body or the name of the case goes into the message. Together the tests fix
 * which spelling of a key counts, which of several errors is reported, what is ignored and where
 * the size bounds lie. Bodies at the bounds are built from the reader's constants, but the
 * expected messages spell the numbers out, so a changed bound needs changes in both.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "internal/api/http/document_reader.h"
#include "internal/api/http/documents.h"
#include "internal/api/http/key_spelling.h"

namespace api_http {
namespace {

using namespace std::string_literals;

// The decoder stops at the end of the first complete value, so junk, a second document or
// ill-formed bytes after it do no harm. What comes before that end must be valid JSON, and the
// value must be an object or null.
TEST(DecodeTest, ReadsOnlyTheFirstJSONValue) {
  struct Case {
    std::string body;
    bool ok;
    std::string rolling_stock_number;  // when ok
  };
  const std::string doc = R"({"header":{"rollingStockNumber":"1"}})";
  // The second document in the third case holds "2", so a decoder that read on and merged or
  // replaced values would not give "1". The truncated bodies lack one closing brace or the end of
  // the text, and fail although the number itself is already there.
  const Case cases[] = {
      {doc, true, "1"},
      {doc + " trailing garbage", true, "1"},
      {doc + R"({"header":{"rollingStockNumber":"2"}})", true, "1"},
      {doc + "}", true, "1"},
      {doc + "\xff\xfe", true, "1"},  // after the value: not read
      {"\n\t " + doc + "\n", true, "1"},
      {"null", true, ""},  // an empty document
      {"null,", true, ""},
      {R"({"header":{"rollingStockNumber":"1"})", false, ""},  // truncated
      {R"({"header":{"rollingStockNumber":"1)", false, ""},
      {"", false, ""},
      {"   ", false, ""},
      {"nul", false, ""},
      {"{,}", false, ""},
      {"{'header':{}}", false, ""},
      {"[]", false, ""},
      {R"("text")", false, ""},
      {"12", false, ""},
      {"true", false, ""},
      {R"({"header":{"rollingStockNumber":"\ud800"}})", false, ""},  // lone surrogate
  };
  for (const Case& c : cases) {
    auto doc_or = DecodeRequest<MeasurementsRequest>(c.body);
    // ASSERT and not EXPECT, because the lines below read the document or the error, and only one
    // of them exists.
    ASSERT_EQ(doc_or.has_value(), c.ok) << c.body;
    if (c.ok) {
      EXPECT_EQ(doc_or->header.rolling_stock_number, c.rolling_stock_number) << c.body;
    } else {
      EXPECT_TRUE(base::Is(doc_or.error(), ErrDecode)) << c.body;
    }
  }
}

// An exact key wins over its case variants wherever it stands. Among variants alone the smallest
// by bytes wins, and of equal keys the last one in the text. Underscores and missing or extra
// letters are not bridged: such a key is unknown and leaves the field empty.
TEST(DecodeTest, MatchesKeysExactlyElseWithoutRegardToCase) {
  struct Case {
    std::string header;  // the members of "header"
    std::string want;    // the decoded rolling-stock number
  };
  const Case cases[] = {
      {R"("rollingStockNumber":"exact")", "exact"},
      {R"("RollingStockNumber":"upper")", "upper"},
      {R"("ROLLINGSTOCKNUMBER":"shout")", "shout"},
      {R"("rollingStockNumber":"exact","RollingStockNumber":"other")", "exact"},
      {R"("ROLLINGSTOCKNUMBER":"other","rollingStockNumber":"exact")", "exact"},
      // several case variants and no exact key: the first by bytes ("R" < "r")
      {R"("rollingstocknumber":"b","RollingStockNumber":"a")", "a"},
      {R"("rollingStockNumber":"first","rollingStockNumber":"last")", "last"},
      {R"("rollingStockNumberX":"no","rollingStock":"no")", ""},
      {R"("rolling_stock_number":"no")", ""},
  };
  for (const Case& c : cases) {
    // The enclosing key is written in capitals in each case, so the match without regard to case
    // is exercised at the outer level too.
    const std::string body = R"({"HEADER":{)" + c.header + "}}";
    auto doc = DecodeRequest<MeasurementsRequest>(body);
    ASSERT_TRUE(doc.has_value()) << body << ": " << doc.error().Text();
    EXPECT_EQ(doc->header.rolling_stock_number, c.want) << body;
  }
}

// Spellings gives n different spellings of the name that differ only in letter case, none of
// them the name itself; the first is all capitals.
std::vector<std::string> Spellings(const std::string& name, size_t n) {
  std::vector<std::string> out;
  // Each bit of mask stands for one letter of the name, the first letter at bit 0; a clear bit
  // gives a capital and a set bit a small letter. For "ab" the masks 0, 1 and 2 give "AB", "aB"
  // and "Ab", and 3 gives "ab", which is the name itself and is left out. From mask 4 on the
  // spellings would repeat, so n must stay below 2 to the number of letters for them to differ.
  for (size_t mask = 0; out.size() < n; ++mask) {
    std::string spelling = name;
    size_t bit = 0;
    for (char& c : spelling) {
      // Characters other than letters take no bit, as changing their case would give the same
      // spelling again.
      if (!std::isalpha(static_cast<unsigned char>(c))) continue;
      const bool upper = ((mask >> bit++) & 1) == 0;
      c = static_cast<char>(upper ? std::toupper(c) : std::tolower(c));
    }
    if (spelling != name) out.push_back(spelling);
  }
  return out;
}

// However often a key is repeated in other spellings, its field holds one value, chosen by the
// same rule as for two spellings, in every element of a list and whatever spelling of the
// enclosing object's key counts.
TEST(DecodeTest, KeepsOneValuePerFieldWhateverTheSpellings) {
  // The name has 21 letters and thus 2097152 spellings, so 5000 of them are found without a
  // repeat.
  const std::vector<std::string> spellings = Spellings("softwareConfiguration", 5000);
  std::string members;
  // Each value is the index of its spelling. Capitals sort before small letters, so index 0, all
  // capitals, is the smallest by bytes, and "0" is the value to expect when no exact key is there.
  // Counting down puts it last in the text, so a decoder that kept the first variant it met would
  // give "4999".
  for (size_t i = spellings.size(); i-- > 0;) {  // the first by bytes comes last
    members += "\"" + spellings[i] + "\":\"" + std::to_string(i) + "\",";
  }
  struct Case {
    std::string name, device;  // the members of one "device"
    std::string want;
  };
  // members ends in a comma, so each case that uses it puts another member behind it, if only the
  // unknown "x". In the last case the first loser holds a list and is met before the exact key:
  // its type error must vanish with it.
  const Case cases[] = {
      {"spellings alone: the first by bytes", members + R"("x":1)", "0"},
      {"the exact key first", R"("softwareConfiguration":"exact",)" + members + R"("x":1)",
       "exact"},
      {"the exact key last", members + R"("softwareConfiguration":"exact")", "exact"},
      {"the exact key twice",
       R"("softwareConfiguration":"a",)" + members + R"("softwareConfiguration":"b")", "b"},
      {"losers of any type",
       R"("SOFTWARECONFIGURATIOn":[1,{"a":2}],"softwareConfiguration":"exact",)"
       R"("SoftwareConfiguration":{})",
       "exact"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each spelling of "device" holds its members again: the exact one counts.
    std::string entry_body;
    // "DEVICE" counts at first, "Device" loses to it, "device" replaces it as the exact key, and
    // "dEVICE" comes too late. The decoder thus both replaces a whole object and skips one, with
    // thousands of spellings inside each in the larger cases.
    for (const std::string& d : {"DEVICE"s, "Device"s, "device"s, "dEVICE"s}) {
      entry_body += (entry_body.empty() ? "" : ",") + ("\"" + d + "\":{" + c.device + "}");
    }
    // The same entry stands in the list twice, which shows that the choice of a spelling starts
    // afresh for each element and that nothing carries over from the one before.
    auto doc =
        DecodeRequest<MeasurementsRequest>(R"({"trainSystemsMonitoringDataMeasurements":[{)" +
                                           entry_body + "},{" + entry_body + "}]}");
    ASSERT_TRUE(doc.has_value()) << doc.error().Text();
    const auto& entries = doc->train_systems_monitoring_data_measurements;
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& e : entries) {
      EXPECT_EQ(e.device.software_configuration, c.want);
    }
  }
  const std::vector<std::string> header_spellings = Spellings("rollingStockNumber", 5000);
  members.clear();
  for (size_t i = header_spellings.size(); i-- > 0;) {
    members += "\"" + header_spellings[i] + "\":\"" + std::to_string(i) + "\",";
  }
  // The same through every document kind.
  const std::string body = R"({"header":{)" + members + R"("x":1}})";
  EXPECT_EQ(DecodeRequest<MeasurementsRequest>(body)->header.rolling_stock_number, "0");
  EXPECT_EQ(DecodeRequest<CountersRequest>(body)->header.rolling_stock_number, "0");
  EXPECT_EQ(DecodeRequest<EventsRequest>(body)->header.rolling_stock_number, "0");
  EXPECT_EQ(DecodeRequest<OpenEventRequest>(body)->header.rolling_stock_number, "0");
}

// The long s takes two bytes and the Kelvin sign three, yet each folds to a single ASCII letter,
// so two equal keys can differ in their length in bytes and a comparison of sizes up front would
// be wrong. The first byte of the long s alone folds to nothing.
TEST(DecodeTest, FoldsTheNonASCIILettersThatFoldToASCII) {
  // The literal is split after the escape because a hex escape takes in all hex digits that
  // follow, and the "e" of the name is one.
  EXPECT_TRUE(
      EqualFold("\xC5\xBF"
                "equenceNumber",
                "sequenceNumber"));  // long s
  EXPECT_TRUE(EqualFold("eventCounter", "EVENTCOUNTER"));
  EXPECT_TRUE(EqualFold("tra\xE2\x84\xAA", "trak"));  // Kelvin sign
  EXPECT_FALSE(
      EqualFold("\xC5\xBF"
                "equenceNumber",
                "tequenceNumber"));
  EXPECT_FALSE(EqualFold("sequenceNumbe", "sequenceNumber"));
  EXPECT_FALSE(EqualFold("sequenceNumberr", "sequenceNumber"));
  EXPECT_FALSE(EqualFold("\xC5", "s"));
}

// Each field of the header and the event gets a value of its own, so two keys that were swapped in
// the field tables would show up. Unknown members stand in both objects and must not disturb the
// known ones.
TEST(DecodeTest, DecodesEveryFieldOfAnEventDocument) {
  const std::string body = R"({
    "header": {"rollingStockNumber": "4711", "messageCreation": "2024-05-01T12:00:00+02:00",
               "sequenceNumber": -9223372036854775808, "messageType": "event", "unknown": [1]},
    "trainSystemsMonitoringDataConditionMonitoringEvents": {
      "device": {"deviceName": "dev", "softwareConfiguration": "sw", "measurementTime": "not a time"},
      "category": "cat", "datetimeStart": "2024-05-01T10:00:00.123456789Z",
      "datetimeEnd": "2024-05-01T11:00:00Z", "eventCode": "E1", "eventCounter": 0,
      "gpsPosition": {"datetimeUTC": "2024-05-01T09:00:00Z", "latitude": "52.1", "longitude": "0"},
      "trainId": 9223372036854775807, "extra": {"deep": {"er": null}}
    }})";
  auto doc = DecodeRequest<EventsRequest>(body);
  ASSERT_TRUE(doc.has_value()) << doc.error().Text();
  EXPECT_EQ(doc->header.rolling_stock_number, "4711");
  // The time was sent as 12:00 with an offset of two hours and is written in UTC, hence 10:00. A
  // fraction of a second appears only where there is one, as in datetimeStart below with its nine
  // digits.
  EXPECT_EQ(FormatTime(doc->header.message_creation), "2024-05-01T10:00:00Z");
  // The two ends of the 64-bit range, here and in train_id, must come through exactly; a detour
  // through a double would round INT64_MAX up to 9223372036854775808.
  EXPECT_EQ(doc->header.sequence_number, INT64_MIN);
  EXPECT_EQ(doc->header.message_type, "event");
  const Event& e = doc->train_systems_monitoring_data_condition_monitoring_events;
  EXPECT_EQ(e.device.device_name, "dev");
  EXPECT_EQ(e.device.software_configuration, "sw");
  EXPECT_EQ(e.device.measurement_time, "not a time");
  // The body has no activeEvents key, so the list is absent and not merely empty.
  EXPECT_FALSE(e.device.active_events.has_value());
  EXPECT_EQ(e.category, "cat");
  EXPECT_EQ(FormatTime(e.datetime_start), "2024-05-01T10:00:00.123456789Z");
  ASSERT_TRUE(e.datetime_end.has_value());
  EXPECT_EQ(FormatTime(*e.datetime_end), "2024-05-01T11:00:00Z");
  EXPECT_EQ(e.event_code, "E1");
  EXPECT_EQ(e.event_counter, 0);  // present, though zero
  ASSERT_TRUE(e.gps_position.has_value());
  EXPECT_EQ(FormatTime(e.gps_position->date_time_utc), "2024-05-01T09:00:00Z");
  EXPECT_EQ(e.gps_position->latitude, "52.1");
  EXPECT_EQ(e.gps_position->longitude, "0");
  EXPECT_EQ(e.train_id, INT64_MAX);
}

TEST(DecodeTest, AbsentAndNullKeepTheEmptyValue) {
  // The first round leaves the keys out, the second sets them to null. Both must give the same
  // document.
  for (const std::string& fill : {""s, "null"s}) {
    // Each member brings its own comma, so messageType and eventCode are written out as the last
    // members to keep the JSON valid when all the others are left out. They also show that
    // decoding goes on after a null.
    auto value = [&](const std::string& key) {
      return fill.empty() ? std::string() : "\"" + key + "\":" + fill + ",";
    };
    const std::string body =
        R"({"header":{)" + value("rollingStockNumber") + value("sequenceNumber") +
        value("messageCreation") + R"("messageType":"t"},
           "trainSystemsMonitoringDataConditionMonitoringEvents":{)" +
        value("datetimeStart") + value("datetimeEnd") + value("eventCounter") +
        value("gpsPosition") + value("trainId") + value("device") + R"("eventCode":"E"}})";
    auto doc = DecodeRequest<EventsRequest>(body);
    ASSERT_TRUE(doc.has_value()) << body << ": " << doc.error().Text();
    EXPECT_EQ(doc->header.rolling_stock_number, "") << body;
    EXPECT_EQ(doc->header.sequence_number, 0) << body;
    EXPECT_TRUE(doc->header.message_creation.IsZero()) << body;
    const Event& e = doc->train_systems_monitoring_data_condition_monitoring_events;
    EXPECT_TRUE(e.datetime_start.IsZero()) << body;
    // The optional members must be absent, not present with a zero: the decoder may not create a
    // value for a null.
    EXPECT_FALSE(e.datetime_end || e.event_counter || e.gps_position || e.train_id) << body;
    EXPECT_EQ(e.event_code, "E") << body;
  }
}

// Absent, null and a null device all leave the list without a value, while [] gives a list of size
// 0. A null element still counts as an entry, so [null,{"eventCode":"A"}] has size 2.
TEST(DecodeTest, OptionalListsTellAbsentFromEmpty) {
  struct Case {
    std::string device;
    bool present;
    size_t size;
  };
  const Case cases[] = {
      {R"({})", false, 0},
      {R"({"activeEvents":null})", false, 0},
      {R"(null)", false, 0},
      {R"({"activeEvents":[]})", true, 0},
      {R"({"activeEvents":[null,{"eventCode":"A"}]})", true, 2},
  };
  for (const Case& c : cases) {
    const std::string body =
        R"({"trainSystemsMonitoringEventSynchronisation":{"device":)" + c.device + "}}";
    auto doc = DecodeRequest<OpenEventRequest>(body);
    ASSERT_TRUE(doc.has_value()) << body << ": " << doc.error().Text();
    const auto& active = doc->train_systems_monitoring_event_synchronisation.device.active_events;
    EXPECT_EQ(active.has_value(), c.present) << body;
    if (active) {
      EXPECT_EQ(active->size(), c.size) << body;
    }
  }
}

// An entry with an empty category or the time of year 1 holds a value that looks empty but was
// sent. Entry B must keep both as present, and entry C, which has neither key, must have neither
// value.
TEST(DecodeTest, ActiveEventsKeepAbsentStartsAndCategories) {
  auto doc = DecodeRequest<OpenEventRequest>(R"({"trainSystemsMonitoringEventSynchronisation":
      {"device":{"deviceName":"d","activeEvents":[
        {"eventCode":"A","category":"c","datetimeStart":"2024-05-01T10:00:00Z"},
        {"eventCode":"B","category":"","datetimeStart":"0001-01-01T00:00:00Z"},
        {"eventCode":"C"}]}}})");
  ASSERT_TRUE(doc.has_value()) << doc.error().Text();
  const auto& active = *doc->train_systems_monitoring_event_synchronisation.device.active_events;
  ASSERT_EQ(active.size(), 3u);
  EXPECT_EQ(active[0].category, "c");
  EXPECT_EQ(FormatTime(*active[0].datetime_start), "2024-05-01T10:00:00Z");
  EXPECT_EQ(active[1].category, "");
  ASSERT_TRUE(active[1].datetime_start.has_value());
  // 0001-01-01T00:00:00Z is the zero time itself, so IsZero alone cannot tell a start that was
  // sent from one that was not; has_value, checked just before, can.
  EXPECT_TRUE(active[1].datetime_start->IsZero());
  EXPECT_EQ(active[2].event_code, "C");
  EXPECT_FALSE(active[2].category.has_value());
  EXPECT_FALSE(active[2].datetime_start.has_value());
}

// ErrorOf gives the decoding error of a body, or none.
template <typename T>
base::Error ErrorOf(const std::string& body) {
  auto doc = DecodeRequest<T>(body);
  return doc ? base::Error() : doc.error();
}

// Nothing is converted between types: "5" is no integer, 4711 no text, and 1.0 and 1e3 no integers
// although their values are whole. An empty text or one without an offset is no time. The path in
// the message gives list elements by their index from 0.
TEST(DecodeTest, WrongTypesAreDecodingErrorsNamingTheField) {
  struct Case {
    std::string body;
    std::string where;  // part of the error text
  };
  const std::string counters = R"({"trainSystemsMonitoringDataPerformanceCounters":)";
  const std::string events = R"({"trainSystemsMonitoringDataConditionMonitoringEvents":)";
  const std::string measurements = R"({"trainSystemsMonitoringDataMeasurements":)";
  // Integers beyond the range fail in two ways. 9223372036854775808 still fits an unsigned 64-bit
  // number and is reported as out of range, while -9223372036854775809 and 99999999999999999999
  // fit no integer type, become floating-point numbers and are reported as not being integers.
  const Case cases[] = {
      {counters + R"({"counters":[{"counterName":"a","counterValue":12}]}})",
       R"("trainSystemsMonitoringDataPerformanceCounters.counters[0].counterValue")"},
      {counters + R"({"counters":{}}})", "counters\": expected an array, got object"},
      {counters + R"({"measurementTime":1700000000}})", "measurementTime\": expected a time"},
      {counters + R"([]})", "expected an object, got array"},
      {R"({"header":{"rollingStockNumber":4711}})", "header.rollingStockNumber"},
      {R"({"header":{"rollingStockNumber":true}})", "expected a string, got boolean"},
      {R"({"header":{"messageType":["t"]}})", "header.messageType"},
      {R"({"header":{"sequenceNumber":"5"}})", "expected an integer, got string"},
      {R"({"header":{"sequenceNumber":1.5}})", "number 1.5 is not a 64-bit integer"},
      {R"({"header":{"sequenceNumber":1.0}})", "is not a 64-bit integer"},
      {R"({"header":{"sequenceNumber":1e3}})", "is not a 64-bit integer"},
      {R"({"header":{"sequenceNumber":9223372036854775808}})", "out of the range"},
      {R"({"header":{"sequenceNumber":-9223372036854775809}})", "is not a 64-bit integer"},
      {R"({"header":{"sequenceNumber":99999999999999999999}})", "is not a 64-bit integer"},
      {R"({"header":"h"})", "\"header\": expected an object, got string"},
      {R"({"header":{"messageCreation":"2024-05-01T12:00:00"}})", "header.messageCreation"},
      {R"({"header":{"messageCreation":""}})", "header.messageCreation"},
      {events + R"({"gpsPosition":{"latitude":52.1}}})", "gpsPosition.latitude"},
      {events + R"({"gpsPosition":"here"}})", "gpsPosition\": expected an object"},
      {events + R"({"eventCounter":0.5}})", "eventCounter"},
      {events + R"({"trainId":"7"}})", "trainId"},
      {events + R"({"datetimeEnd":false}})", "datetimeEnd"},
      {events + R"({"device":{"measurementTime":5}}})", "device.measurementTime"},
      {R"({"trainSystemsMonitoringEventSynchronisation":{"device":{"activeEvents":["A"]}}})",
       "activeEvents[0]\": expected an object, got string"},
      {measurements + R"([{"data":"AA=="},{"data":{}}]})",
       R"("trainSystemsMonitoringDataMeasurements[1].data")"},
      {measurements + R"([{"device":{"softwareConfiguration":1}}]})",
       "trainSystemsMonitoringDataMeasurements[0].device.softwareConfiguration"},
      {measurements + R"({}})", "expected an array"},
  };
  for (const Case& c : cases) {
    base::Error err;
    // The key at the start of the body picks the document type. With the wrong type that key would
    // be unknown and be ignored, and the case would give no error at all. Bodies with only a
    // header, which all types share, go to OpenEventRequest.
    if (c.body.starts_with(counters)) {
      err = ErrorOf<CountersRequest>(c.body);
    } else if (c.body.starts_with(events)) {
      err = ErrorOf<EventsRequest>(c.body);
    } else if (c.body.starts_with(measurements)) {
      err = ErrorOf<MeasurementsRequest>(c.body);
    } else {
      err = ErrorOf<OpenEventRequest>(c.body);
    }
    ASSERT_TRUE(err) << c.body;
    EXPECT_TRUE(base::Is(err, ErrDecode)) << c.body;
    EXPECT_NE(err.Text().find(c.where), std::string::npos) << c.body << "\n" << err.Text();
  }
}

// Of several errors, the first in the order of the fields (depth first, each list's elements in
// their order) is reported, wherever it stands in the text; an error that ends the parse wins.
TEST(DecodeTest, ReportsTheFirstErrorInFieldOrderNotTextOrder) {
  struct Case {
    std::string body;  // a measurements document
    std::string want;  // the whole error text
  };
  const std::string list = R"({"trainSystemsMonitoringDataMeasurements":)";
  std::string many_entries;
  // The loop runs one past the bound on purpose, giving 10001 empty entries.
  for (size_t i = 0; i <= kMaxListEntries; ++i) many_entries += i == 0 ? "{}" : ",{}";
  // In the first case data is wrong earlier in the text, but header precedes the list in the field
  // table and wins. In the third, entry 0 is searched to its end before entry 1, so its data wins
  // over the later device. The column in the syntax error counts from 1: the brace that comes
  // where a value should is the 41st character. The nesting case has 1000 brackets inside one
  // object, thus 1001 levels. 99999999999999999999 is shown as 1e+20, the nearest floating-point
  // number.
  const Case cases[] = {
      {list + R"([{"data":1}],"header":{"sequenceNumber":"7"}})",
       R"("header.sequenceNumber": expected an integer, got string)"},
      {list + R"([{"data":1,"device":5}]})",
       R"("trainSystemsMonitoringDataMeasurements[0].device": expected an object, got number)"},
      {list + R"([{"data":1},{"device":5},{"device":{"deviceName":2}}]})",
       R"("trainSystemsMonitoringDataMeasurements[0].data": expected a string, got number)"},
      {list + R"([{"measurementSetType":3,"device":{"activeEvents":[{"category":2},)"
              R"({"eventCode":1}]}}]})",
       R"("trainSystemsMonitoringDataMeasurements[0].device.activeEvents[0].category": )"
       R"(expected a string, got number)"},
      // a spelling that counts replaces a value of the wrong type, and takes its error along
      {R"({"header":{"SequenceNumber":"x","messageType":5,"sequenceNumber":1}})",
       R"("header.messageType": expected a string, got number)"},
      {list + R"([{"Data":1,"data":"x"},{"device":5}]})",
       R"("trainSystemsMonitoringDataMeasurements[1].device": expected an object, got number)"},
      {R"({"TrainSystemsMonitoringDataMeasurements":[{"data":1}],)"
       R"("trainSystemsMonitoringDataMeasurements":[{},{"measurementSetType":2}]})",
       R"("trainSystemsMonitoringDataMeasurements[1].measurementSetType": )"
       R"(expected a string, got number)"},
      {R"({"Header":{"rollingStockNumber":1},"trainSystemsMonitoringDataMeasurements":{},)"
       R"("header":{}})",
       R"("trainSystemsMonitoringDataMeasurements": expected an array, got object)"},
      // a spelling that does not count is skipped, whatever it holds
      {R"({"header":{"rollingStockNumber":"r","RollingStockNumber":5,"SEQUENCENUMBER":1,)"
       R"("SequenceNumber":1e400},"header":{"messageType":[]}})",
       R"("header.messageType": expected a string, got array)"},
      // errors that end the parse win over any error before them
      {R"({"header":{"SequenceNumber":1e400,"sequenceNumber":1}})",
       "number overflow parsing '1e400'"},
      {R"({"header":{"SequenceNumber":-1e5000,"sequenceNumber":1}})",
       "number overflow parsing '-1e5000'"},
      {R"({"header":{"sequenceNumber":"x"},"y":[1,}})",
       "parse error at line 1, column 41: syntax error while parsing value - unexpected '}'; "
       "expected '[', '{', or a literal"},
      {R"({"header":{"sequenceNumber":"x"},)" + list.substr(1) + "[" + many_entries + "]}",
       "more than 10000 list entries"},
      {R"({"header":{"sequenceNumber":"x"},"y":)" + std::string(kMaxJSONDepth, '[') + "}",
       "JSON nesting deeper than 1000 levels"},
      // numbers in the JSON library's own writing
      {R"({"header":{"sequenceNumber":1.0}})",
       R"("header.sequenceNumber": number 1.0 is not a 64-bit integer)"},
      {R"({"header":{"sequenceNumber":1e3}})",
       R"("header.sequenceNumber": number 1000.0 is not a 64-bit integer)"},
      {R"({"header":{"sequenceNumber":0.1}})",
       R"("header.sequenceNumber": number 0.1 is not a 64-bit integer)"},
      {R"({"header":{"sequenceNumber":1e-7}})",
       R"("header.sequenceNumber": number 1e-07 is not a 64-bit integer)"},
      {R"({"header":{"sequenceNumber":99999999999999999999}})",
       R"("header.sequenceNumber": number 1e+20 is not a 64-bit integer)"},
      {R"({"header":{"sequenceNumber":-9223372036854775809}})",
       R"("header.sequenceNumber": number -9.223372036854776e+18 is not a 64-bit integer)"},
      {R"({"header":{"sequenceNumber":18446744073709551615}})",
       R"("header.sequenceNumber": number 18446744073709551615 is out of the range of a 64-bit )"
       R"(integer)"},
      {"12", R"("document": expected an object, got number)"},
  };
  for (const Case& c : cases) {
    const base::Error err = ErrorOf<MeasurementsRequest>(c.body);
    // Some bodies run to tens of thousands of characters, so a failure message shows only the
    // first 200.
    ASSERT_TRUE(err) << c.body.substr(0, 200);
    EXPECT_TRUE(base::Is(err, ErrDecode));
    EXPECT_EQ(err.Text(), "invalid request document: " + c.want) << c.body.substr(0, 200);
  }
}

// A spelling that counts after another replaces the whole value: what the earlier one put in is
// gone, an object's members as well as a list's elements.
TEST(DecodeTest, ASpellingThatCountsReplacesTheWholeValue) {
  struct Case {
    std::string body;  // a measurements document
    std::string rolling_stock_number, message_type;
    size_t entries;
  };
  // The first case would give "a" if the members of "HEADER" were merged into those of "header",
  // and an error if the wrong type in it were remembered. In the third an exact key holding null
  // follows another exact key, and as the last one it empties the header. In the fourth the
  // capitals lose to the exact key before them, and the second exact key leaves one entry of the
  // former two.
  const Case cases[] = {
      {R"({"HEADER":{"rollingStockNumber":"a","sequenceNumber":"x"},"header":{"messageType":"m"}})",
       "", "m", 0},
      {R"({"header":{"rollingStockNumber":"a"},"HEADER":{"messageType":"m"}})", "a", "", 0},
      {R"({"header":{"rollingStockNumber":"a"},"header":null})", "", "", 0},
      {R"({"trainSystemsMonitoringDataMeasurements":[{},{"data":7}],)"
       R"("TRAINSYSTEMSMONITORINGDATAMEASUREMENTS":[{}],"trainSystemsMonitoringDataMeasurements":[{}]})",
       "", "", 1},
  };
  for (const Case& c : cases) {
    auto doc = DecodeRequest<MeasurementsRequest>(c.body);
    ASSERT_TRUE(doc.has_value()) << c.body << ": " << doc.error().Text();
    EXPECT_EQ(doc->header.rolling_stock_number, c.rolling_stock_number) << c.body;
    EXPECT_EQ(doc->header.message_type, c.message_type) << c.body;
    // Expected in each case, although the first one sends a sequenceNumber under "HEADER": neither
    // its value nor its error may be left.
    EXPECT_EQ(doc->header.sequence_number, 0) << c.body;
    EXPECT_EQ(doc->train_systems_monitoring_data_measurements.size(), c.entries) << c.body;
  }
}

TEST(DecodeTest, HostileBodiesGiveErrorsOrDocumentsNeverCrashes) {
  // deep nesting, also below a key that is ignored
  const std::string deep(200000, '[');
  EXPECT_TRUE(base::Is(DecodeRequest<CountersRequest>(deep).error(), ErrDecode));
  const std::string deep_unknown = R"({"x":)" + deep;
  auto too_deep = DecodeRequest<CountersRequest>(deep_unknown);
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_NE(too_deep.error().Text().find("nesting"), std::string::npos);
  // nesting within the bound below an unknown key is ignored like any unknown value
  const size_t depth = kMaxJSONDepth - 1;
  const std::string nested_ok = R"({"x":)" + std::string(depth - 1, '[') +
                                std::string(depth - 1, ']') +
                                R"(,"header":{"rollingStockNumber":"1"}})";
  auto ok = DecodeRequest<CountersRequest>(nested_ok);
  ASSERT_TRUE(ok.has_value()) << ok.error().Text();
  EXPECT_EQ(ok->header.rolling_stock_number, "1");

  // a list at the bound decodes, and one of the wrong type anywhere in it fails; one more
  // entry, here or in any other list of the document, makes it undecodable
  std::string many = R"({"trainSystemsMonitoringDataPerformanceCounters":{"counters":[)";
  // This writes 9999 entries, each with its comma, and leaves the list open, so each use below can
  // add its own last entry and closing brackets.
  for (size_t i = 0; i + 1 < kMaxListEntries; ++i) {
    many += R"({"counterName":"c)" + std::to_string(i) + R"(","counterValue":"1"},)";
  }
  auto huge = DecodeRequest<CountersRequest>(many + "{}]}}");
  ASSERT_TRUE(huge.has_value()) << huge.error().Text();
  EXPECT_EQ(huge->train_systems_monitoring_data_performance_counters.counters.size(),
            kMaxListEntries);
  // The number takes the place of the 10000th entry, whose index is 9999, so the elements are
  // checked up to the very last.
  auto huge_bad = DecodeRequest<CountersRequest>(many + "7]}}");
  ASSERT_FALSE(huge_bad.has_value());
  EXPECT_NE(huge_bad.error().Text().find("counters[9999]"), std::string::npos);
  // The first body puts 10001 entries into one list. The second has 10000 counters and a single
  // active event, each list within the bound by itself: the bound holds for the document as a
  // whole.
  for (const std::string& over :
       {many + "{},{}]}}", many + R"({}],"device":{"activeEvents":[{}]}}})"}) {
    auto too_many = DecodeRequest<CountersRequest>(over);
    ASSERT_FALSE(too_many.has_value());
    EXPECT_TRUE(base::Is(too_many.error(), ErrDecode));
    EXPECT_NE(too_many.error().Text().find("more than 10000 list entries"), std::string::npos);
  }
  // a text or number longer than the bound anywhere, even under an unknown key, is
  // undecodable; one at the bound is read
  const std::string at_bound(kMaxTokenBytes, 'A');
  auto long_ok = DecodeRequest<CountersRequest>(R"({"remark":")" + at_bound + R"(","x":1})");
  ASSERT_TRUE(long_ok.has_value()) << long_ok.error().Text();
  // Each token is one byte too long: a text with one more "A", a text whose escaped quote counts
  // as one character, and a number of a 1 with 1048576 zeros.
  for (const std::string& over : {R"({"remark":")" + at_bound + R"(A"})",
                                  R"({"header":{"messageType":"\")" + at_bound + R"("}})",
                                  R"({"remark":1)" + std::string(kMaxTokenBytes, '0') + "}"}) {
    auto too_long = DecodeRequest<CountersRequest>(over);
    ASSERT_FALSE(too_long.has_value());
    EXPECT_TRUE(base::Is(too_long.error(), ErrDecode));
    EXPECT_NE(too_long.error().Text().find("a text or number of more than 1048576 bytes"),
              std::string::npos)
        << too_long.error().Text();
  }
  // only the value's own tokens count: whatever follows it is not read
  auto followed =
      DecodeRequest<CountersRequest>(R"({"header":{"rollingStockNumber":"1"}})" +
                                     std::string(kMaxTokenBytes + kMaxTokenBytes / 10, 'x'));
  ASSERT_TRUE(followed.has_value()) << followed.error().Text();
  EXPECT_EQ(followed->header.rolling_stock_number, "1");
  // a text counts as the parser gets it: each ill-formed byte as the three bytes of U+FFFD
  const size_t replaced = kMaxTokenBytes / 3;
  auto ff_ok =
      DecodeRequest<CountersRequest>(R"({"remark":")" + std::string(replaced, '\xFF') + R"("})");
  ASSERT_TRUE(ff_ok.has_value()) << ff_ok.error().Text();
  auto ff_over = DecodeRequest<CountersRequest>(R"({"header":{"messageType":")" +
                                                std::string(replaced + 1, '\xFF') + R"("}})");
  ASSERT_FALSE(ff_over.has_value());
  EXPECT_NE(ff_over.error().Text().find("a text or number of more than 1048576 bytes"),
            std::string::npos)
      << ff_over.error().Text();
  // truncated in the middle of a huge list
  EXPECT_FALSE(DecodeRequest<CountersRequest>(many).has_value());
  // control characters and NUL bytes
  EXPECT_FALSE(DecodeRequest<CountersRequest>("{\"header\":{\"messageType\":\"a\x01\"}}"));
  // The length is given because the NUL would otherwise end the string after the brace, and the
  // case would only test a truncated body.
  EXPECT_FALSE(DecodeRequest<CountersRequest>(std::string("{\0}", 3)));
  auto nul_escape = DecodeRequest<CountersRequest>(R"({"header":{"messageType":"a\u0000b"}})");
  ASSERT_TRUE(nul_escape.has_value());
  // An escaped NUL is a valid character of a text, unlike a raw one. It is compared with an
  // explicit length so that the "b" after it counts too.
  EXPECT_EQ(nul_escape->header.message_type, std::string("a\0b", 3));
}

// Leniency ends where a known field would lose its value or the JSON itself is broken: 1e400 is
// accepted under an unknown key but not in a field, and [1,} is refused anywhere.
TEST(DecodeTest, IsLiberalWhereNothingIsLost) {
  std::string many_unknown = "[";
  // These lists hold 30001 numbers and 20001 objects, well over the bound on list entries, but
  // they stand under unknown keys, where entries are not counted.
  for (size_t i = 0; i < 3 * kMaxListEntries; ++i) many_unknown += "1,";
  many_unknown += "1]";
  std::string list_unknown = "[";
  for (size_t i = 0; i < 2 * kMaxListEntries; ++i) list_unknown += "{},";
  list_unknown += "{}]";
  struct Case {
    std::string name, header;  // the members of "header"
    bool ok;
    std::string message_type;  // when ok
  };
  // Ill-formed bytes are written in ordinary literals between the raw ones, since a raw literal
  // does not read escapes. Each one becomes U+FFFD, except that a sequence cut short is replaced
  // as a whole: \xE2\x82 gives one, while \xC0\xAF gives two and the surrogate \xED\xA0\x80 three.
  // The valid four-byte sequence at the end stays U+1F600. Under "x" the names header and
  // messageType appear again and must not be taken for the fields.
  const Case cases[] = {
      {"Latin-1 under an unknown key",
       R"("remark":"T)"
       "\xfc"
       R"(rst)"
       "\xf6"
       R"(rung")",
       true, ""},
      {"Latin-1 in a key",
       R"("T)"
       "\xfc"
       R"(r":1,"messageType":"m")",
       true, "m"},
      {"Latin-1 in a known field",
       R"("messageType":"T)"
       "\xfc"
       R"(rst)"
       "\xf6"
       R"(rung")",
       true, "T\uFFFDrst\uFFFDrung"},
      {"overlong, truncated and surrogate sequences",
       R"("messageType":")"
       "\xC0\xAF|\xE2\x82|\xED\xA0\x80|\xF4\x90\x80\x80|\xF0\x9F\x98\x80"
       R"(")",
       true, "\uFFFD\uFFFD|\uFFFD|\uFFFD\uFFFD\uFFFD|\uFFFD\uFFFD\uFFFD\uFFFD|\U0001F600"},
      {"1e400 under an unknown key", R"("extra":1e400,"messageType":"m")", true, "m"},
      {"1e5000 under an unknown key", R"("x":1e5000,"messageType":"m")", true, "m"},
      {"-1E+5000 and 1e-5000 in an unknown list", R"("x":[-1E+5000,1e-5000],"messageType":"m")",
       true, "m"},
      {"an integer of 5000 digits under an unknown key",
       R"("x":)" + std::string(5000, '9') + R"(,"messageType":"m")", true, "m"},
      {"1e5000 in an integer field", R"("sequenceNumber":1e5000)", false, ""},
      {"1e5000 in a list of a field", R"("messageType":[1e5000])", false, ""},
      {"1e5000 followed by junk under an unknown key", R"("x":1e5000.5,"messageType":"m")", false,
       ""},
      {"-1e400 in an unknown object", R"("extra":{"a":[-1e400]},"messageType":"m")", true, "m"},
      {"any junk under unknown keys",
       R"("x":{"header":[null,true,"s",{"messageType":1}]},"y":)" + many_unknown + R"(,"z":)" +
           list_unknown + R"(,"messageType":"m")",
       true, "m"},
      {"1e400 in an integer field", R"("sequenceNumber":1e400)", false, ""},
      {"1e400 in a text field", R"("messageType":1e400)", false, ""},
      {"an integer beyond 64 bits", R"("sequenceNumber":18446744073709551616)", false, ""},
      {"a list where a text belongs", R"("messageType":[1,2])", false, ""},
      {"invalid JSON under an unknown key", R"("extra":[1,},"messageType":"m")", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = R"({"header":{)" + c.header + "}}";
    auto doc = DecodeRequest<OpenEventRequest>(body);
    ASSERT_EQ(doc.has_value(), c.ok) << (doc ? "" : doc.error().Text());
    if (c.ok) {
      EXPECT_EQ(doc->header.message_type, c.message_type);
    } else {
      EXPECT_TRUE(base::Is(doc.error(), ErrDecode));
    }
  }
  // The table above checks only that decoding fails. This shows that a list in a text field is
  // reported by its type, not by its elements.
  auto wrong = DecodeRequest<OpenEventRequest>(R"({"header":{"messageType":[1,2]}})");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_NE(wrong.error().Text().find("expected a string, got array"), std::string::npos)
      << wrong.error().Text();
}

}  // namespace
}  // namespace api_http
