/*
 * Runs tables of texts through the integer, float and bool parsers and checks the value or the
 * kind of failure. The number tables share ExpectParsed, which tells malformed texts (ErrSyntax)
 * from numbers outside the requested kind (ErrRange).
 */
#include "components/dynamic/parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dynamic {
namespace {

enum class Outcome { kOk, kSyntax, kRange };

// T is deduced from both got and want, so their types must agree exactly; hence uint64_t{0} and
// 0.0 in the single calls below. For the failing outcomes want is ignored. A failed ASSERT leaves
// just this helper, and the caller goes on with its next case.
template <typename T>
void ExpectParsed(const base::Result<T>& got, std::string_view text, Outcome outcome, T want) {
  SCOPED_TRACE(text);
  switch (outcome) {
    case Outcome::kOk:
      ASSERT_TRUE(got.has_value()) << got.error().Text();
      EXPECT_EQ(*got, want);
      break;
    case Outcome::kSyntax:
      ASSERT_FALSE(got.has_value());
      EXPECT_TRUE(base::Is(got.error(), ErrSyntax)) << got.error().Text();
      break;
    case Outcome::kRange:
      ASSERT_FALSE(got.has_value());
      EXPECT_TRUE(base::Is(got.error(), ErrRange)) << got.error().Text();
      // The message must quote the input text as well as name the reason.
      EXPECT_EQ(got.error().Text(), fmt::format("parsing \"{}\": value out of range", text));
      break;
  }
}

TEST(ParseTest, SignedIntegers) {
  struct Case {
    std::string_view text;
    Outcome outcome;
    int8_t want;
  };
  // The limits of int8_t are tested with their neighbours: 127 passes and 128 is out of range.
  // "+-1" must fail, although dropping the plus would leave a valid -1.
  const Case cases[] = {
      {"127", Outcome::kOk, 127},    {"-128", Outcome::kOk, -128}, {"+5", Outcome::kOk, 5},
      {"007", Outcome::kOk, 7},      {"128", Outcome::kRange, 0},  {"-129", Outcome::kRange, 0},
      {"", Outcome::kSyntax, 0},     {"+", Outcome::kSyntax, 0},   {"+-1", Outcome::kSyntax, 0},
      {" 1", Outcome::kSyntax, 0},   {"1 ", Outcome::kSyntax, 0},  {"1_0", Outcome::kSyntax, 0},
      {"0x10", Outcome::kSyntax, 0}, {"1.0", Outcome::kSyntax, 0},
  };
  for (const Case& c : cases) ExpectParsed(ParseInteger<int8_t>(c.text), c.text, c.outcome, c.want);
}

TEST(ParseTest, UnsignedIntegersTakeNoSign) {
  struct Case {
    std::string_view text;
    Outcome outcome;
    uint16_t want;
  };
  // Even "-0" is refused, since an unsigned kind takes no sign whatever the number.
  const Case cases[] = {
      {"65535", Outcome::kOk, 65535}, {"0", Outcome::kOk, 0},      {"65536", Outcome::kRange, 0},
      {"+1", Outcome::kSyntax, 0},    {"-0", Outcome::kSyntax, 0}, {"abc", Outcome::kSyntax, 0},
  };
  for (const Case& c : cases) {
    ExpectParsed(ParseInteger<uint16_t>(c.text), c.text, c.outcome, c.want);
  }
  // This is 2^64, one more than the largest uint64_t.
  ExpectParsed(ParseInteger<uint64_t>("18446744073709551616"), "18446744073709551616",
               Outcome::kRange, uint64_t{0});
}

TEST(ParseTest, Floats) {
  struct Case {
    std::string_view text;
    Outcome outcome;
    float want;
  };
  // 1e-50 is too small for a float and reads as zero, while 3.5e38 lies just above the maximum of
  // about 3.4028235e38 and is an error. In "1e" and "0x10" a valid number is followed by leftover
  // characters, which makes the whole text a syntax error.
  const Case cases[] = {
      {"12.50", Outcome::kOk, 12.5f},
      {"+500", Outcome::kOk, 500.0f},
      {"-40", Outcome::kOk, -40.0f},
      {".5", Outcome::kOk, 0.5f},
      {"1e3", Outcome::kOk, 1000.0f},
      {"0.1", Outcome::kOk, 0.1f},
      {"3.4028235e38", Outcome::kOk, std::numeric_limits<float>::max()},
      {"1e-50", Outcome::kOk, 0.0f},
      {"3.5e38", Outcome::kRange, 0},
      {"1e400", Outcome::kRange, 0},
      {"", Outcome::kSyntax, 0},
      {"1e", Outcome::kSyntax, 0},
      {"(500", Outcome::kSyntax, 0},
      {" 500", Outcome::kSyntax, 0},
      {"500 ", Outcome::kSyntax, 0},
      {"0x10", Outcome::kSyntax, 0},
      {"+-1", Outcome::kSyntax, 0},
  };
  for (const Case& c : cases) ExpectParsed(ParseFloat32(c.text), c.text, c.outcome, c.want);
  // The same text is out of range for a float but fits a double.
  ExpectParsed(ParseFloat64("3.5e38"), "3.5e38", Outcome::kOk, 3.5e38);
  ExpectParsed(ParseFloat64("1e400"), "1e400", Outcome::kRange, 0.0);
  EXPECT_TRUE(std::isinf(*ParseFloat32("-Inf")));
  // NaN is unequal to itself, so ExpectParsed could not compare it.
  EXPECT_TRUE(std::isnan(*ParseFloat64("NaN")));
}

TEST(ParseTest, Bools) {
  for (std::string_view word : {"1", "t", "T", "TRUE", "true", "True"}) {
    EXPECT_EQ(ParseBool(word), true) << word;
  }
  for (std::string_view word : {"0", "f", "F", "FALSE", "false", "False"}) {
    EXPECT_EQ(ParseBool(word), false) << word;
  }
  // Matching is by exact spelling: mixed case such as "tRUE" and a leading blank are refused.
  for (std::string_view word : {"", "yes", "tRUE", "2", " true"}) {
    auto got = ParseBool(word);
    ASSERT_FALSE(got.has_value()) << word;
    EXPECT_TRUE(base::Is(got.error(), ErrSyntax));
  }
}

}  // namespace
}  // namespace dynamic
