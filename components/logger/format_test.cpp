/*
 * Compares whole lines of the JSON and text forms with literal expected text, so key order,
 * escapes, number forms and the line feed are all pinned down. Timestamps are written in the
 * process time zone, so each test holds a WithZone while it formats. Most entries share the fixed
 * time kTime. The last test works at the length limit, where one more byte makes the formatter cut
 * the message.
 */
#include "components/logger/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "components/logger/timestamp.h"

namespace logger {
namespace {

using namespace std::chrono;

// WithZone sets the process time zone for one test and restores the previous one.
class WithZone {
 public:
  // The old value is copied before setenv, which may invalidate the pointer that getenv returned.
  // tzset then makes the C library read the new TZ. The environment belongs to the whole process,
  // so zones must not be changed by tests running in parallel threads.
  explicit WithZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~WithZone() {
    // old_ stays empty when TZ was not set, and the variable is then removed rather than set to an
    // empty text.
    if (old_.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", old_.c_str(), 1);
    }
    tzset();
  }

 private:
  std::string old_;
};

// 2025-07-10T12:35:28.123999Z: the microseconds check that milliseconds are cut off.
const system_clock::time_point kTime =
    sys_days{2025y / July / 10} + 12h + 35min + 28s + 123ms + 999us;

// The fields are out of order and partly clash with the forms' own keys. "level" clashes in both
// forms, but "message" only in JSON, since the text form calls its own key "msg". "Zeta" checks
// byte order, where capitals come before small letters, and the int8_t must come out as the number
// -3, not as a character.
Entry SampleEntry() {
  return Entry{.level = Level::kWarning,
               .time = kTime,
               .message = "a <b> & c",
               .func = "ns::A::f",
               .file = "x/y.cpp:12",
               .fields = {{"message", "own"},
                          {"level", "debug"},
                          {"count", 42},
                          {"neg", int8_t{-3}},
                          {"ok", true},
                          {"ratio", 0.5},
                          {"Zeta", "z"},
                          {"empty", ""},
                          {"error", base::Error::New("boom \"x\"")}}};
}

TEST(FormatTest, JSONGoldenLine) {
  WithZone zone("UTC");
  // Prefixed fields sort by their full name, so "fields.level" and "fields.message" land between
  // "error" and "file". The line feed needs an ordinary literal, because a raw one would hold a
  // backslash and an "n".
  EXPECT_EQ(FormatJSON(SampleEntry()),
            R"({"@timestamp":"2025-07-10T12:35:28.123Z","Zeta":"z","count":42,"empty":"",)"
            R"("error":"boom \"x\"","fields.level":"debug","fields.message":"own",)"
            R"("file":"x/y.cpp:12","func":"ns::A::f","level":"warning",)"
            R"("message":"a \u003cb\u003e \u0026 c","neg":-3,"ok":true,"ratio":0.5})"
            "\n");
}

TEST(FormatTest, TextGoldenLine) {
  // POSIX zone texts count hours west of UTC as positive, so "XYZ-2" lies two hours east: 12:35
  // UTC becomes 14:35+02:00.
  WithZone zone("XYZ-2");
  Entry entry = SampleEntry();
  // "msg" is one of the text form's own keys, so this field becomes "fields.msg", while "message"
  // keeps its plain name.
  entry.fields.push_back({"msg", "m"});
  // This value uses the punctuation that needs no quotes, so it must appear bare.
  entry.fields.push_back({"path", "/var/log/a_b-c.log@x^y+z"});
  EXPECT_EQ(FormatText(entry, TimestampStyle::kMilliseconds),
            R"(time="2025-07-10T14:35:28.123+02:00" level=warning msg="a <b> & c" )"
            R"(func="ns::A::f" file="x/y.cpp:12" Zeta=z count=42 empty= error="boom \"x\"" )"
            R"(fields.level=debug fields.msg=m message=own neg=-3 ok=true )"
            R"(path=/var/log/a_b-c.log@x^y+z ratio=0.5)"
            "\n");
}

TEST(FormatTest, TextDefaultFormWholeSecondsNoEmptyMessageNoCaller) {
  WithZone zone("XYZ-2");
  Entry entry;
  entry.time = kTime;
  // Of two fields with the same name only the last is written, hence a single k=last.
  entry.fields = {{"k", "v"}, {"k", "last"}};
  EXPECT_EQ(FormatText(entry, TimestampStyle::kWholeSeconds),
            "time=\"2025-07-10T14:35:28+02:00\" level=info k=last\n");
  EXPECT_EQ(FormatJSON(entry).find("\"func\""), std::string::npos);
}

TEST(FormatTest, Timestamps) {
  struct Case {
    const char* tz;
    bool millis;
    const char* want;
  };
  // kTime has 123 ms and 999 us, so ".123" shows cutting, where rounding would give ".124".
  // "ABC+3:30" is west of UTC: 12:35 less 3:30 is 09:05, with the offset written as -03:30. A zero
  // offset is written as "Z".
  const Case cases[] = {
      {"UTC", true, "2025-07-10T12:35:28.123Z"},
      {"UTC", false, "2025-07-10T12:35:28Z"},
      {"XYZ-2", true, "2025-07-10T14:35:28.123+02:00"},
      {"ABC+3:30", true, "2025-07-10T09:05:28.123-03:30"},
  };
  for (const Case& c : cases) {
    WithZone zone(c.tz);
    EXPECT_EQ(FormatTimestamp(kTime, c.millis), c.want) << c.tz;
  }
}

TEST(FormatTest, ValuesInBothForms) {
  struct Case {
    Field field;
    const char* json;  // the value as the JSON form writes it
    const char* text;  // the value as the text form writes it
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {{"v", ""}, R"("")", ""},
      {{"v", "abcXYZ09-._/@^+"}, R"("abcXYZ09-._/@^+")", "abcXYZ09-._/@^+"},
      {{"v", "a b"}, R"("a b")", R"("a b")"},
      {{"v", "a=b,c:d"}, R"("a=b,c:d")", R"("a=b,c:d")"},
      {{"v", "say \"hi\" \\"}, R"("say \"hi\" \\")", R"("say \"hi\" \\")"},
      {{"v", "l1\nl2\tt\r"}, R"("l1\nl2\tt\r")", R"("l1\nl2\tt\r")"},
      {{"v", "\x01\x7f"}, "\"\\u0001\x7f\"", R"("\x01\x7f")"},
      {{"v", "caf\xc3\xa9"}, "\"caf\xc3\xa9\"", "\"caf\xc3\xa9\""},
      {{"v", "bad\xff"}, R"("bad\ufffd")", R"("bad\xff")"},
      {{"v", "\xe2\x80\xa8"}, R"("\u2028")", R"("\u2028")"},
      {{"v", "<a&b>"}, R"("\u003ca\u0026b\u003e")", R"("<a&b>")"},
      {{"v", true}, "true", "true"},
      {{"v", uint64_t{18446744073709551615u}}, "18446744073709551615", "18446744073709551615"},
      {{"v", int64_t{-9223372036854775807 - 1}}, "-9223372036854775808", "-9223372036854775808"},
      {{"v", 123456.0}, "123456", "123456"},
      {{"v", 1e6}, "1000000", "1e+06"},
      {{"v", 1.5e21}, "1.5e+21", "1.5e+21"},
      {{"v", 1e-7}, "1e-7", "1e-07"},
      {{"v", 0.0001}, "0.0001", "0.0001"},
      {{"v", nan}, R"("NaN")", "NaN"},
      {{"v", -std::numeric_limits<double>::infinity()}, R"("-Inf")", "-Inf"},
  };
  WithZone zone("UTC");
  for (const Case& c : cases) {
    Entry entry;
    entry.time = kTime;
    entry.fields = {c.field};
    // "v" sorts after "level" and "message", so the value under test closes the JSON line. The
    // empty message stays in JSON but is left out of the text line.
    EXPECT_EQ(FormatJSON(entry), std::string(R"({"@timestamp":"2025-07-10T12:35:28.123Z",)") +
                                     R"("level":"info","message":"","v":)" + c.json + "}\n")
        << c.text;
    EXPECT_EQ(FormatText(entry, TimestampStyle::kWholeSeconds),
              std::string(R"(time="2025-07-10T12:35:28Z" level=info v=)") + c.text + "\n");
  }
}

// Lines whose keys sort, clash, repeat or need escapes, and texts of every kind of character.
TEST(FormatTest, TrickyEntriesInBothForms) {
  WithZone zone("UTC");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string name;
    Entry entry;
    TimestampStyle style;
    std::string json;
    std::string text;
  };
  const Case cases[] = {
      {"keys and escapes",
       Entry{.level = Level::kWarning,
             .time = kTime,
             .message = "tab\there \"q\" back\\slash \x01\x7f bad\xff sep\xe2\x80\xa8 "
                        "bom\xef\xbb\xbf <&>",
             .func = "ns::A::f",
             .file = "x/y.cpp:12",
             .fields = {{"\xc3\xa9", "accent key"},
                        {"k<\"q", "escaped key"},
                        {"level", "own"},
                        {"fields.level", "literal"},
                        {"msg", int64_t{-7}},
                        {"time", uint64_t{18446744073709551615u}},
                        {"@timestamp", 1e-7},
                        {"a", 1e21},
                        {"a", "second a wins"},
                        {"nan", nan},
                        {"empty", ""},
                        {"b c", true},
                        {"file", 0.0001}}},
       TimestampStyle::kMilliseconds,
       "{\"@timestamp\":\"2025-07-10T12:35:28.123Z\",\"a\":\"second a wins\",\"b c\":true,"
       "\"empty\":\"\",\"fields.@timestamp\":1e-7,\"fields.file\":0.0001,"
       "\"fields.level\":\"literal\",\"file\":\"x/y.cpp:12\",\"func\":\"ns::A::f\","
       "\"k\\u003c\\\"q\":\"escaped key\",\"level\":\"warning\",\"message\":\"tab\\there "
       "\\\"q\\\" back\\\\slash \\u0001\x7f bad\\ufffd sep\\u2028 bom\xef\xbb\xbf "
       "\\u003c\\u0026\\u003e\",\"msg\":-7,\"nan\":\"NaN\",\"time\":18446744073709551615,"
       "\"\xc3\xa9\":\"accent key\"}\n",
       "time=\"2025-07-10T12:35:28.123Z\" level=warning msg=\"tab\\there \\\"q\\\" "
       "back\\\\slash \\x01\\x7f bad\\xff sep\\u2028 bom\\ufeff <&>\" func=\"ns::A::f\" "
       "file=\"x/y.cpp:12\" @timestamp=1e-07 a=\"second a wins\" b c=true empty= "
       "fields.file=0.0001 fields.level=literal fields.msg=-7 "
       "fields.time=18446744073709551615 k<\"q=\"escaped key\" nan=NaN \xc3\xa9=\"accent key\"\n"},
      {"no message, no caller",
       Entry{.level = Level::kError,
             .time = kTime,
             .message = "",
             .func = "",
             .file = "",
             .fields = {{"count", 3}}},
       TimestampStyle::kWholeSeconds,
       "{\"@timestamp\":\"2025-07-10T12:35:28.123Z\",\"count\":3,\"level\":\"error\","
       "\"message\":\"\"}\n",
       "time=\"2025-07-10T12:35:28Z\" level=error count=3\n"},
      {"characters beyond ASCII",
       Entry{.level = Level::kInfo,
             .time = kTime,
             .message = "caf\xc3\xa9 \xc2\x85 \xe2\x80\x8b \xf0\x9f\x98\x80 trunc\xe2\x80",
             .func = "",
             .file = "",
             .fields = {{"v", -0.0}, {"w", 1e6}}},
       TimestampStyle::kMilliseconds,
       "{\"@timestamp\":\"2025-07-10T12:35:28.123Z\",\"level\":\"info\",\"message\":\"caf\xc3\xa9 "
       "\xc2\x85 \xe2\x80\x8b \xf0\x9f\x98\x80 trunc\\ufffd\\ufffd\",\"v\":-0,\"w\":1000000}\n",
       "time=\"2025-07-10T12:35:28.123Z\" level=info msg=\"caf\xc3\xa9 \\u0085 \\u200b "
       "\xf0\x9f\x98\x80 trunc\\xe2\\x80\" v=-0 w=1e+06\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatJSON(c.entry), c.json);
    EXPECT_EQ(FormatText(c.entry, c.style), c.text);
    // Appended to a buffer, the lines follow what it holds.
    std::string out = "held";
    AppendJSON(out, c.entry);
    // The text line goes into the buffer that already holds the JSON line, so its length must be
    // measured from its own start.
    AppendText(out, c.entry, c.style);
    EXPECT_EQ(out, "held" + c.json + c.text);
  }
}

// A line of kMaxLineBytes - 1 bytes is written whole; one byte more, and its longest text is cut.
TEST(FormatTest, LinesAtTheBound) {
  WithZone zone("UTC");
  const std::string text_head = "time=\"2025-07-10T12:35:28.123Z\" level=warning msg=";
  const std::string json_head =
      R"({"@timestamp":"2025-07-10T12:35:28.123Z","level":"warning","message":")";
  struct Case {
    bool json;
    size_t message_size;
    std::string head;
    // Kept and cut bytes add up to the message size: 130903 + 118 is 131021, which is text_whole +
    // 1.
    size_t kept;  // of the message
    std::string tail;
  };
  // The last 1 is the line feed. The head has 50 bytes, so the message may have 131072 - 1 - 50 -
  // 1 = 131020.
  const size_t text_whole = kMaxLineBytes - 1 - text_head.size() - 1;
  // The 3 bytes are the closing quote, the brace and the line feed.
  const size_t json_whole = kMaxLineBytes - 1 - json_head.size() - 3;
  // The whole text message needs no quotes, but the cut one gets them, so its head ends in an
  // added quote. The JSON head already holds the opening quote in both rows.
  const Case cases[] = {
      {false, text_whole, text_head, text_whole, "\n"},
      {false, text_whole + 1, text_head + "\"", 130903, " ... [118 more bytes cut]\"\n"},
      {true, json_whole, json_head, json_whole, "\"}\n"},
      {true, json_whole + 1, json_head, 130885, " ... [114 more bytes cut]\"}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.json ? "json " : "text ") << c.message_size);
    // "x" needs no escape in either form, so each message byte takes one byte of the line and the
    // sizes above are exact.
    const Entry entry{.level = Level::kWarning,
                      .time = kTime,
                      .message = std::string(c.message_size, 'x'),
                      .func = "",
                      .file = "",
                      .fields = {}};
    std::string line = "held";
    if (c.json) {
      AppendJSON(line, entry);
    } else {
      AppendText(line, entry, TimestampStyle::kMilliseconds);
    }
    EXPECT_EQ(line, "held" + c.head + std::string(c.kept, 'x') + c.tail);
    // The 4 bytes of "held" are not part of the line, whose limit is strict and includes the line
    // feed.
    EXPECT_LT(line.size() - 4, kMaxLineBytes);
  }
}

}  // namespace
}  // namespace logger
