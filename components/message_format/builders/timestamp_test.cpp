/*
 * Checks timestamp texts against fixed instants, at the cut to milliseconds and at the ends of the
 * range.
 */
#include "components/message_format/builders/timestamp.h"

#include <gtest/gtest.h>

namespace builders {
namespace {

using namespace std::chrono;

TEST(TimestampTextTest, WritesUtcWithThreeMillisecondDigitsCutNotRounded) {
  const sys_days day = sys_days{2024y / March / 5};
  struct Case {
    const char* name;
    sys_time<nanoseconds> at;
    const char* want;
  };
  // Rounding would turn 9.999999999 s into 10.000. One nanosecond before the epoch must floor to
  // -1 ms, the last millisecond of 1969; cutting towards zero would give the epoch itself.
  const Case cases[] = {
      {"millis with leading zero", day + 7h + 8min + 9s + 10ms, "2024-03-05T07:08:09.010Z"},
      {"zero millis still written", day + 23h + 59min + 59s, "2024-03-05T23:59:59.000Z"},
      {"sub-millisecond part cut", day + 9s + 999999999ns, "2024-03-05T00:00:09.999Z"},
      {"epoch", sys_time<nanoseconds>{}, "1970-01-01T00:00:00.000Z"},
      {"before the epoch", sys_time<nanoseconds>{} - 1ns, "1969-12-31T23:59:59.999Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimestampText(c.at), c.want) << c.name;
  }
}

TEST(TimestampTextTest, ReachesTheYearOne) {
  // Instant counts microseconds because 64-bit nanoseconds reach back only about 292 years from
  // 1970.
  const Instant zero = sys_days{year{1} / January / 1};
  EXPECT_EQ(TimestampText(zero), "0001-01-01T00:00:00.000Z");
  EXPECT_EQ(TimestampText(zero + 1500us), "0001-01-01T00:00:00.001Z");
}

}  // namespace
}  // namespace builders
