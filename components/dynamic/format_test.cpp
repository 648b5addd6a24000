/*
 * Compares the printed form and the kind name of sample values with fixed texts. Each sample goes
 * through Format, the fmt formatter and the stream operator, which must agree.
 */
#include "components/dynamic/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace dynamic {
namespace {

TEST(FormatTest, PlainDefaultForms) {
  struct Case {
    Value value;
    std::string want;
  };
  Uuid uuid;
  // Multiples of 17 are 0x00, 0x11, 0x22 up to 0xff, so a misplaced byte or dash shows at once.
  for (uint8_t i = 0; i < 16; ++i) uuid.data[i] = static_cast<uint8_t>(i * 17);
  // The floats sit on both sides of the exponent limits: 123456 against 1000000, and 0.0001
  // against 0.00001. The smallest int64_t is written as a subtraction because its magnitude does
  // not fit the signed literal.
  const Case cases[] = {
      {Value(), "<nil>"},
      {Value(true), "true"},
      {Value(int8_t{-128}), "-128"},
      {Value(uint8_t{255}), "255"},
      {Value(int64_t{-9223372036854775807LL - 1}), "-9223372036854775808"},
      {Value(uint64_t{18446744073709551615ULL}), "18446744073709551615"},
      {Value(12.5f), "12.5"},
      {Value(0.1f), "0.1"},
      {Value(123456.0), "123456"},
      {Value(1000000.0), "1e+06"},
      {Value(0.0001), "0.0001"},
      {Value(0.00001), "1e-05"},
      {Value(-0.0), "-0"},
      {Value(std::numeric_limits<double>::infinity()), "+Inf"},
      {Value(std::nanf("")), "NaN"},
      {Value("some text"), "some text"},
      {Value(Bytes{{1, 2, 255}}), "[1 2 255]"},
      {Value(uuid), "00112233-4455-6677-8899-aabbccddeeff"},
      {Value(List{Value("a"), Value("b"), Value()}), "[a b <nil>]"},
      {Value(Map{{Value("k"), Value(int32_t{1})}, {Value("list"), Value(List{Value(true)})}}),
       "map[k:1 list:[true]]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Format(c.value), c.want);
    // The angle brackets show that the formatter adds just the value's text to its surroundings.
    EXPECT_EQ(fmt::format("<{}>", c.value), "<" + c.want + ">");
    std::ostringstream stream;
    stream << c.value;
    EXPECT_EQ(stream.str(), c.want);
  }
}

TEST(FormatTest, TypeNames) {
  EXPECT_EQ(TypeName(Value()), "null");
  EXPECT_EQ(TypeName(Value(int8_t{1})), "int8");
  EXPECT_EQ(TypeName(Value(uint16_t{1})), "uint16");
  EXPECT_EQ(TypeName(Value(1.0f)), "float32");
  EXPECT_EQ(TypeName(Value(1.0)), "float64");
  EXPECT_EQ(TypeName(Value("x")), "string");
  EXPECT_EQ(TypeName(Value(Map{})), "map");
}

}  // namespace
}  // namespace dynamic
