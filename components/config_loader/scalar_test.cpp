/*
 * Checks the lenient scalar conversions against tables of accepted and refused inputs. The values
 * are built in memory and passed straight to the conversion functions, so no file or environment
 * takes part. The first integer test uses the full int64_t range and so deals mainly with literal
 * syntax, while the second moves the bounds to check the ranges.
 */
#include "components/config_loader/scalar.h"

#include <gtest/gtest.h>

#include <limits>

namespace config_loader {
namespace {

using namespace std::chrono_literals;

struct IntCase {
  Value in;
  std::optional<int64_t> want;  // nullopt: an error
};

TEST(ScalarTest, SignedConversions) {
  // The refused literals break one rule each: 8 is no octal digit after a leading 0, "0x" has no
  // digits, and "_" must follow a digit or a base prefix and be followed by a digit.
  const IntCase cases[] = {
      {Value("8080"), 8080},
      {Value("0x1F90"), 8080},
      {Value("0X1f90"), 8080},
      {Value("017"), 15},
      {Value("0o17"), 15},
      {Value("0b101"), 5},
      {Value("-42"), -42},
      {Value("+7"), 7},
      {Value("1_000"), 1000},
      {Value("0x_FF"), 255},
      {Value(""), 0},
      {Value(true), 1},
      {Value(false), 0},
      {Value(int64_t{-3}), -3},
      {Value(2.9), 2},
      {Value("12x"), std::nullopt},
      {Value("08"), std::nullopt},
      {Value("0x"), std::nullopt},
      {Value("1__0"), std::nullopt},
      {Value("_1"), std::nullopt},
      {Value("1_"), std::nullopt},
      {Value(" 1"), std::nullopt},
      {Value("1.5"), std::nullopt},
      {Value("99999999999999999999999"), std::nullopt},
      {Value(uint64_t{1} << 63), std::nullopt},
      {Value(1e300), std::nullopt},
      {Value(std::numeric_limits<double>::quiet_NaN()), std::nullopt},
      {Value(Value::List{}), std::nullopt},
      {Value(Value::Map{}), std::nullopt},
  };
  for (const auto& c : cases) {
    auto got =
        ToSigned(c.in, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
    // Lists and maps have no text form, so the trace falls back to the name of their kind.
    SCOPED_TRACE(ToText(c.in).value_or(std::string(c.in.KindName())));
    // Both sides must agree before either of them is dereferenced below.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << (got ? "" : got.error().Text());
    if (got) {
      EXPECT_EQ(*got, *c.want);
    }
  }
}

TEST(ScalarTest, IntegerRangesFollowTheMemberType) {
  // The magnitude 2^63 is one above the largest int64_t, so it is valid only with the minus sign.
  // The check after this one refuses it without the sign.
  EXPECT_EQ(*ToSigned(Value("-9223372036854775808"), std::numeric_limits<int64_t>::min(),
                      std::numeric_limits<int64_t>::max()),
            std::numeric_limits<int64_t>::min());
  EXPECT_FALSE(ToSigned(Value("9223372036854775808"), std::numeric_limits<int64_t>::min(),
                        std::numeric_limits<int64_t>::max()));
  // The bounds passed in decide, not the return type: 70000 fits int64_t but not a 16-bit member.
  EXPECT_FALSE(ToSigned(Value("70000"), -32768, 32767));
  EXPECT_FALSE(ToSigned(Value(int64_t{-32769}), -32768, 32767));
  EXPECT_EQ(*ToUnsigned(Value("0xFFFFFFFFFFFFFFFF"), std::numeric_limits<uint64_t>::max()),
            std::numeric_limits<uint64_t>::max());
  EXPECT_FALSE(ToUnsigned(Value("-1"), 65535));
  EXPECT_FALSE(ToUnsigned(Value(int64_t{-1}), 65535));
  EXPECT_FALSE(ToUnsigned(Value("65536"), 65535));
  EXPECT_EQ(*ToUnsigned(Value(""), 65535), 0u);
}

TEST(ScalarTest, BoolConversions) {
  for (const char* yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    EXPECT_TRUE(*ToBool(Value(yes))) << yes;
  }
  for (const char* no : {"0", "f", "F", "FALSE", "false", "False", ""}) {
    EXPECT_FALSE(*ToBool(Value(no))) << no;
  }
  // Other words, mixed case and a leading blank are errors and do not quietly count as false.
  for (const char* bad : {"yes", "no", "on", "tRUE", " true"}) {
    EXPECT_FALSE(ToBool(Value(bad)).has_value()) << bad;
  }
  EXPECT_TRUE(*ToBool(Value(int64_t{2})));
  EXPECT_FALSE(*ToBool(Value(int64_t{0})));
  EXPECT_FALSE(ToBool(Value(Value::List{})).has_value());
}

TEST(ScalarTest, TextConversions) {
  EXPECT_EQ(*ToText(Value(true)), "1");
  EXPECT_EQ(*ToText(Value(false)), "0");
  EXPECT_EQ(*ToText(Value(int64_t{-12})), "-12");
  // This number is above the int64_t maximum, so it comes out right only if it is printed as
  // unsigned.
  EXPECT_EQ(*ToText(Value(uint64_t{18446744073709551615u})), "18446744073709551615");
  EXPECT_EQ(*ToText(Value(1.5)), "1.5");
  EXPECT_EQ(*ToText(Value(1.0)), "1");
  // All 22 digits are written out, with no exponent.
  EXPECT_EQ(*ToText(Value(1e21)), "1000000000000000000000");
  EXPECT_FALSE(ToText(Value(Value::Map{})).has_value());
  EXPECT_FALSE(ToText(Value(Value::List{})).has_value());
}

TEST(ScalarTest, DurationConversions) {
  EXPECT_EQ(*ToDuration(Value("300ms")), 300ms);
  EXPECT_EQ(*ToDuration(Value("1m30s")), 90s);
  EXPECT_EQ(*ToDuration(Value(int64_t{5000})), 5000ns);  // a bare number counts nanoseconds
  EXPECT_FALSE(ToDuration(Value("5")).has_value());      // a text needs a unit
  // An empty text is an error here, unlike in the integer and boolean conversions, where it gives
  // 0 or false.
  EXPECT_FALSE(ToDuration(Value("")).has_value());
  EXPECT_FALSE(ToDuration(Value("5 s")).has_value());
  EXPECT_FALSE(ToDuration(Value(Value::Map{})).has_value());
  // A count of 2^63 nanoseconds is one more than the signed 64-bit range holds.
  EXPECT_FALSE(ToDuration(Value(uint64_t{1} << 63)).has_value());
}

}  // namespace
}  // namespace config_loader
