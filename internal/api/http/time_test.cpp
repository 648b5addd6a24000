#include "internal/api/http/time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace api_http {
namespace {

using namespace std::chrono;

TEST(TimeTest, ParsesRFC3339ToTheInstantInUTC) {
  struct Case {
    std::string text;
    std::string utc;  // FormatTime of the result
  };
  const Case cases[] = {
      {"2024-05-01T12:00:00Z", "2024-05-01T12:00:00Z"},
      {"2024-05-01T12:00:00.250+02:00", "2024-05-01T10:00:00.25Z"},
      {"2024-05-01T00:30:00-01:30", "2024-05-01T02:00:00Z"},
      {"2024-01-01T00:00:00.5+01:00", "2023-12-31T23:00:00.5Z"},
      {"2024-02-29T23:59:59.123456789Z", "2024-02-29T23:59:59.123456789Z"},
      // digits past nanoseconds are cut off, not rounded
      {"2024-02-29T23:59:59.9999999999Z", "2024-02-29T23:59:59.999999999Z"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
      {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},
  };
  for (const Case& c : cases) {
    auto t = ParseTime(c.text);
    ASSERT_TRUE(t.has_value()) << c.text << ": " << t.error().Text();
    EXPECT_EQ(FormatTime(*t), c.utc) << c.text;
  }
}

TEST(TimeTest, RejectsTextsThatAreNotRFC3339WithZoneAndSeconds) {
  const std::string cases[] = {
      "",
      "2024-05-01",
      "2024-05-01T12:00Z",     // no seconds
      "2024-05-01T12:00:00",   // no zone
      "2024-05-01 12:00:00Z",  // blank instead of T
      "2024-05-01t12:00:00Z",  // lower-case t
      "2024-05-01T12:00:00z",  // lower-case z
      "2024-05-01T1:00:00Z",   // one-digit hour
      "2024-02-30T12:00:00Z",  // no such day
      "2023-02-29T12:00:00Z",  // not a leap year
      "2024-13-01T12:00:00Z",
      "2024-05-01T24:00:00Z",
      "2024-05-01T12:60:00Z",
      "2024-05-01T12:00:60Z",    // leap seconds are not accepted
      "2024-05-01T12:00:00.Z",   // a point without digits
      "2024-05-01T12:00:00,5Z",  // comma as decimal separator
      "2024-05-01T12:00:00+24:00",
      "2024-05-01T12:00:00+02:60",
      "2024-05-01T12:00:00+0200",
      "2024-05-01T12:00:00Z ",
      "+2024-05-01T12:00:00Z",
      "2024-05-01T12:00:00.5ZZ",
      "9999-12-31T23:59:59-00:01",  // year 10000 in UTC
      "0000-01-01T00:00:00+00:01",  // year -1 in UTC
  };
  for (const std::string& text : cases) {
    EXPECT_FALSE(ParseTime(text).has_value()) << text;
  }
}

TEST(TimeTest, ZeroTimeIsTheSameInstantInAnyZone) {
  EXPECT_TRUE(Time().IsZero());
  EXPECT_TRUE(ParseTime("0001-01-01T00:00:00Z")->IsZero());
  EXPECT_TRUE(ParseTime("0001-01-01T02:00:00+02:00")->IsZero());
  EXPECT_FALSE(ParseTime("0001-01-01T00:00:00+02:00")->IsZero());
  EXPECT_FALSE(ParseTime("0001-01-01T00:00:00.000000001Z")->IsZero());
  EXPECT_FALSE(ParseTime("1970-01-01T00:00:00Z")->IsZero());
}

TEST(TimeTest, OrdersByInstant) {
  const Time early = *ParseTime("2024-05-01T10:00:00.1Z");
  const Time same_in_other_zone = *ParseTime("2024-05-01T12:00:00.1+02:00");
  const Time later = *ParseTime("2024-05-01T10:00:00.100000001Z");
  EXPECT_EQ(early, same_in_other_zone);
  EXPECT_LT(early, later);
  EXPECT_LT(Time(), early);
}

TEST(TimeTest, FloorCutsTowardsThePast) {
  const Time t = *ParseTime("2024-03-05T07:08:09.0109999Z");
  EXPECT_EQ(t.Floor<milliseconds>(), sys_days(2024y / March / 5) + 7h + 8min + 9s + 10ms);
  EXPECT_EQ(t.Floor<microseconds>(), sys_days(2024y / March / 5) + 7h + 8min + 9s + 10999us);
  // before 1970 as well: the zero time and a fraction of a second before the epoch
  EXPECT_EQ(Time().Floor<milliseconds>(), sys_days(1y / January / 1) + 0ms);
  EXPECT_EQ(ParseTime("1969-12-31T23:59:59.9999Z")->Floor<milliseconds>(),
            sys_time<milliseconds>(-1ms));
}

TEST(TimeTest, FromSysTimeKeepsNanoseconds) {
  const auto at = sys_days(2024y / May / 1) + 10h + 123456789ns;
  const Time t = Time::FromSysTime(at);
  EXPECT_EQ(FormatTime(t), "2024-05-01T10:00:00.123456789Z");
  EXPECT_EQ(Time::FromSysTime(sys_time<nanoseconds>(-1ns)).Fraction(), 999999999ns);
}

}  // namespace
}  // namespace api_http
