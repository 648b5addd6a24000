/*
 * Runs tables of cases through ParseDuration and FormatDuration: accepted texts with their values,
 * malformed texts, and durations with their printed form.
 */
#include "components/base/duration.h"

#include <gtest/gtest.h>

namespace base {
namespace {

using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(DurationTest, ParsesTheCommonSyntax) {
  struct Case {
    std::string text;
    Duration want;
  } cases[] = {
      {"0", nanoseconds(0)},
      {"5s", seconds(5)},
      {"300ms", milliseconds(300)},
      {"1m30s", seconds(90)},
      {"1.5h", minutes(90)},
      {"-2us", microseconds(-2)},
      {"+10ns", nanoseconds(10)},
      {"1h2m3s4ms5us6ns",
       hours(1) + minutes(2) + seconds(3) + milliseconds(4) + microseconds(5) + nanoseconds(6)},
      {".5s", milliseconds(500)},
      {"2\u00b5s", microseconds(2)},
  };
  for (const auto& c : cases) {
    auto got = ParseDuration(c.text);
    // Stops the test on a failure, because the next line dereferences the result and needs a
    // value.
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(DurationTest, RejectsMalformedText) {
  // The texts fail at different steps: "5" has no unit, "1.s." parses "1.s" and then meets a point
  // without digits, and "99999999999h" exceeds the range.
  for (std::string text : {"", "5", "s", "1x", "1.s.", "--1s", "99999999999h", "1m 30s", "."}) {
    EXPECT_FALSE(ParseDuration(text).has_value()) << text;
  }
}

// The printed form can differ from an accepted spelling: one minute prints as "1m0s", with the
// zero seconds kept.
TEST(DurationTest, FormatsLikeItParses) {
  struct Case {
    Duration d;
    std::string want;
  } cases[] = {
      {nanoseconds(0), "0s"},        {seconds(5), "5s"},
      {minutes(1), "1m0s"},          {hours(1), "1h0m0s"},
      {milliseconds(1500), "1.5s"},  {milliseconds(300), "300ms"},
      {microseconds(2), "2\u00b5s"}, {nanoseconds(7), "7ns"},
      {seconds(-90), "-1m30s"},      {milliseconds(1), "1ms"},
      {microseconds(1500), "1.5ms"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.d), c.want);
}

}  // namespace
}  // namespace base
