/*
 * Drives VerifyType with pairs of field type and value and checks the result, its kind, the error
 * text and the log lines. A table covers conversion and failure per type, and two further tests
 * cover the debug line and null. The tests read the log through the fixture's log_, and the table
 * empties it after each row, so a line is charged to the row that caused it.
 */
#include "components/message_format/enumeration_files/verify_type.h"

#include <gtest/gtest.h>

#include <mutex>

#include "components/dynamic/format.h"
#include "components/logger/logger.h"
#include "components/logger/testing/captured_log.h"

namespace enumeration_files {
namespace {

using dynamic::Value;

class VerifyTypeTest : public testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so each starts at info level. At that level
  // VerifyType leaves out its debug line about a failed assertion, which is why rows that parse a
  // text can expect an empty log.
  logger::CapturedLog log_{logger::Level::kInfo};
};

// A std::string cannot be made implicitly from a string_view, so this copy lets the table rows use
// the constant as want_error.
const std::string kNoParse(kNoParseFunction);

// Builds the error line ParseStringWithAMQPType writes when it keeps a text as it is. The field
// name is fixed to 'f', so it fits only fields of that name.
std::string Unexpected(const std::string& type, const std::string& text) {
  return "AMQP type '" + type +
         "' in field 'f' was unexpected in an enumeration message. Returning " + text +
         " without casting";
}

TEST_F(VerifyTypeTest, EveryTypeOfTheTable) {
  // An empty want_error means success is expected. Rows that expect an error leave want as {},
  // since it is not compared then.
  struct Case {
    std::string type;
    Value in;
    Value want;  // the typed value, when want_error is empty
    std::string want_error;
    std::string want_log;  // an error-level log line, if any
  };
  dynamic::Uuid uuid;
  uuid.data[15] = 1;
  // One element is enough to show how a list is printed: the decimal64 row expects it as [1] in
  // the log line.
  const Value list = dynamic::List{Value(uint8_t{1})};
  const Value map = dynamic::Map{{Value("k"), Value("v")}};
  const Value bytes = dynamic::Bytes{{1, 2}};
  // Rows pair a value of the accepted kind with texts at the edge of the range and values of a
  // near kind. For ubyte, "255" is text, so the assertion fails and parsing gives uint8 255; "256"
  // does not fit and names uint8 in the error. An int8 7 fits by number, but kinds must match
  // exactly and it is no text, so it ends in kNoParse. For char, uuid and the containers a text
  // comes back unchanged with one error line.
  const Case cases[] = {
      {"null", Value("anything"), Value(), "", ""},
      {"boolean", Value(true), Value(true), "", ""},
      {"boolean", Value("T"), Value(true), "", ""},
      {"boolean", Value("False"), Value(false), "", ""},
      {"boolean", Value("yes"), {}, "failed to parse string 'yes' as bool", ""},
      {"boolean", Value(uint8_t{1}), {}, kNoParse, ""},
      {"ubyte", Value(uint8_t{7}), Value(uint8_t{7}), "", ""},
      {"ubyte", Value("255"), Value(uint8_t{255}), "", ""},
      {"ubyte", Value("256"), {}, "failed to parse string '256' as uint8", ""},
      {"ubyte", Value(int8_t{7}), {}, kNoParse, ""},
      {"ushort", Value(uint16_t{9}), Value(uint16_t{9}), "", ""},
      {"ushort", Value("065535"), Value(uint16_t{65535}), "", ""},
      {"ushort", Value("+1"), {}, "failed to parse string '+1' as uint16", ""},
      {"uint", Value(uint32_t{9}), Value(uint32_t{9}), "", ""},
      {"uint", Value("4294967295"), Value(uint32_t{4294967295u}), "", ""},
      {"uint", Value("-1"), {}, "failed to parse string '-1' as uint32", ""},
      {"uint", Value(uint16_t{9}), {}, kNoParse, ""},
      {"ulong", Value(uint64_t{9}), Value(uint64_t{9}), "", ""},
      {"ulong",
       Value("18446744073709551616"),
       {},
       "failed to parse string '18446744073709551616' as uint64",
       ""},
      {"byte", Value(int8_t{-5}), Value(int8_t{-5}), "", ""},
      {"byte", Value("+7"), Value(int8_t{7}), "", ""},
      {"byte", Value("128"), {}, "failed to parse string '128' as int8", ""},
      {"short", Value(int16_t{-5}), Value(int16_t{-5}), "", ""},
      {"short", Value("-32768"), Value(int16_t{-32768}), "", ""},
      {"short", Value("1 "), {}, "failed to parse string '1 ' as int16", ""},
      {"int", Value(int32_t{-5}), Value(int32_t{-5}), "", ""},
      {"int", Value(uint8_t{5}), {}, kNoParse, ""},
      {"int", Value("2147483648"), {}, "failed to parse string '2147483648' as int32", ""},
      {"long", Value(int64_t{-5}), Value(int64_t{-5}), "", ""},
      {"long", Value("-9223372036854775808"), Value(int64_t{INT64_MIN}), "", ""},
      {"long", Value(int32_t{5}), {}, kNoParse, ""},
      {"float", Value(1.5f), Value(1.5f), "", ""},
      {"float", Value("12.50"), Value(12.5f), "", ""},
      {"float", Value("1e39"), {}, "failed to parse string '1e39' as float32", ""},
      {"float", Value(1.5), {}, kNoParse, ""},
      {"double", Value(1.5), Value(1.5), "", ""},
      {"double", Value("-181.1"), Value(-181.1), "", ""},
      {"double", Value("x1"), {}, "failed to parse string 'x1' as float64", ""},
      {"char", Value(int32_t{65}), Value(int32_t{65}), "", ""},
      {"char", Value("A"), Value("A"), "", Unexpected("char", "A")},
      {"timestamp", Value(uint64_t{1700000000000}), Value(uint64_t{1700000000000}), "", ""},
      {"timestamp", Value("2024"), Value("2024"), "", Unexpected("timestamp", "2024")},
      {"timestamp", Value(int64_t{1}), {}, kNoParse, ""},
      {"uuid", Value(uuid), Value(uuid), "", ""},
      {"uuid", Value("u"), Value("u"), "", Unexpected("uuid", "u")},
      {"binary", bytes, bytes, "", ""},
      {"binary", Value("b"), Value("b"), "", Unexpected("binary", "b")},
      {"string", Value("text"), Value("text"), "", ""},
      {"string", Value(uint8_t{1}), {}, kNoParse, ""},
      {"symbol", Value("sym"), Value("sym"), "", ""},
      {"list", list, list, "", ""},
      {"list", Value("l"), Value("l"), "", Unexpected("list", "l")},
      {"array", list, list, "", ""},
      {"array", Value("a"), Value("a"), "", Unexpected("array", "a")},
      {"map", map, map, "", ""},
      {"map", Value("m"), Value("m"), "", Unexpected("map", "m")},
      {"map", list, {}, kNoParse, ""},
      {"decimal32", Value(uint8_t{5}), Value(uint8_t{5}), "",
       "AMQP type 'decimal32' in field 'f' is currently unsupported, returning value 5 without "
       "casting"},
      {"decimal64", list, list, "",
       "AMQP type 'decimal64' in field 'f' is currently unsupported, returning value [1] without "
       "casting"},
      {"decimal128", Value("x"), Value("x"), "",
       "AMQP type 'decimal128' in field 'f' is currently unsupported, returning value x without "
       "casting"},
      {"int16", Value(int16_t{1}), {}, "field 'f' has an unknown AMQP type: int16", ""},
      {"Int", Value(int32_t{1}), {}, "field 'f' has an unknown AMQP type: Int", ""},
  };
  for (const Case& c : cases) {
    // Puts the type and input of the row into each failure message, as all rows share the same
    // assertions.
    SCOPED_TRACE(c.type + " " + dynamic::Format(c.in));
    base::Result<Value> got = VerifyType(Field{.name = "f", .type = c.type}, c.in);
    if (c.want_error.empty()) {
      // ASSERT leaves the test function on failure, so the result is not dereferenced when it
      // holds an error; the rows after it are then not run.
      ASSERT_TRUE(got.has_value()) << got.error().Text();
      EXPECT_EQ(*got, c.want);
      // The kind is checked as well as the value: "255" for ubyte has to come back as uint8, not
      // as another integer kind.
      EXPECT_EQ(dynamic::TypeName(*got), dynamic::TypeName(c.want));
    } else {
      // The streamed part is evaluated only when the assertion fails, which is exactly when got
      // holds a value to print.
      ASSERT_FALSE(got.has_value()) << dynamic::Format(*got);
      EXPECT_EQ(got.error().Text(), c.want_error);
    }
    // Taken for each row, also where no line is expected, so nothing carries over to the next one.
    std::vector<logger::Entry> entries = log_.Take();
    if (c.want_log.empty()) {
      EXPECT_TRUE(entries.empty()) << entries.front().message;
    } else {
      // The size is asserted before entries[0] is read, and it also rules out a second line.
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].level, logger::Level::kError);
      EXPECT_EQ(entries[0].message, c.want_log);
    }
  }
}

TEST_F(VerifyTypeTest, FailedAssertionIsLoggedAtDebugBeforeParsing) {
  // Has to come before the call, because VerifyType asks for the current level before it builds
  // the message.
  logger::SetLevel(logger::Level::kDebug);
  base::Result<Value> got = VerifyType(Field{.name = "speed", .type = "float"}, Value("12.5"));
  ASSERT_TRUE(got.has_value());
  std::vector<logger::Entry> entries = log_.Take();
  // The text "12.5" is not a float32, so the assertion fails and is logged once; the parse that
  // follows succeeds and adds no line.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, logger::Level::kDebug);
  // Only the start and the end are compared, which leaves the rest of FormatField's output free to
  // change.
  EXPECT_TRUE(
      entries[0].message.starts_with("failed to assert type for field {name:speed type:float"));
  EXPECT_TRUE(entries[0].message.ends_with(". attempting to parse instead."));
  ASSERT_EQ(entries[0].fields.size(), 1u);
  EXPECT_EQ(entries[0].fields[0].key, "error");
  // std::get throws if the field holds something other than a string, so this also pins how the
  // error is stored. The expected text is the one AssertOrErr builds, with float32 as the kind
  // that the AMQP type float accepts.
  EXPECT_EQ(std::get<std::string>(entries[0].fields[0].value),
            "field 'speed' of AMQP type 'float': value 12.5 of kind string is not of the expected "
            "kind float32");
}

// AssertOrErr lets null through before it looks at the kind, so no parsing is tried and the result
// is null, not a zero, an empty text or an empty map.
TEST_F(VerifyTypeTest, NullStaysNullForEveryType) {
  for (std::string_view type : {"boolean", "int", "string", "map", "uuid"}) {
    base::Result<Value> got = VerifyType(Field{.name = "f", .type = std::string(type)}, Value());
    ASSERT_TRUE(got.has_value()) << type;
    EXPECT_TRUE(got->IsNull()) << type;
  }
}

}  // namespace
}  // namespace enumeration_files
