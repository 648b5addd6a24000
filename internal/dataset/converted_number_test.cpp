#include "internal/dataset/converted_number.h"

#include <gtest/gtest.h>

#include "internal/dataset/conversion_data.h"

namespace dataset {
namespace {

TEST(ConvertedNumberTest, WorkedExamples) {
  const ConversionData unsigned8{.conversion_factor = 500.0 / 255.0,
                                 .offset = 0,
                                 .decimal_places = 2,
                                 .incoming_type = "UNSIGNED8"};
  EXPECT_EQ(unsigned8.Convert(128), "250.98");
  EXPECT_EQ(unsigned8.Convert(255), "500.00");
  ConversionData whole = unsigned8;
  whole.decimal_places = 0;
  EXPECT_EQ(whole.Convert(128), "251");
  EXPECT_EQ(whole.Convert(0), "0");

  const ConversionData integer8{.conversion_factor = 140.0 / 127.0,
                                .offset = -40,
                                .decimal_places = 1,
                                .incoming_type = "INTEGER8"};
  EXPECT_EQ(integer8.Convert(-128), "-181.1");
  EXPECT_EQ(integer8.Convert(127), "100.0");
  EXPECT_EQ(integer8.Convert(0), "-40.0");
}

TEST(ConvertedNumberTest, RoundingAndSpecialForms) {
  struct Case {
    double x;
    int64_t places;
    std::string want;
  };
  const Case cases[] = {
      {-0.3, 0, "-0"},
      {-0.04, 1, "-0.0"},
      {0.0, 2, "0.00"},
      // Exact ties go to the even digit.
      {0.125, 2, "0.12"},
      {0.375, 2, "0.38"},
      {2.5, 0, "2"},
      {3.5, 0, "4"},
      {-2.5, 0, "-2"},
      // The value is a single-precision one before it is written: 2.5000001 is the float 2.5.
      {2.5000001, 0, "2"},
      // The digits are the exact expansion of that float, not of the double.
      {0.1, 30, "0.100000001490116119384765625000"},
      {16777217.0, 0, "16777216"},
      {1e10, 1, "10000000000.0"},
      // Negative places: the shortest text that reads back as the same float.
      {0.1, -1, "0.1"},
      {250.98039215686273, -1, "250.9804"},
      {1e10, -3, "10000000000"},
      {-0.3, -1, "-0.3"},
      // The fewest significant digits, in fixed-point notation, also for large and small values.
      {123456792.0, -1, "123456790"},
      {1e30, -1, "1000000000000000000000000000000"},
      {16777217.0, -1, "16777216"},
      {-0.00001234, -1, "-0.00001234"},
      {1e-45, -1, "0.000000000000000000000000000000000000000000001"},
      {-0.0, -1, "-0"},
      {100.0, -1, "100"},
      {1e39, 2, "+Inf"},
      {-1e39, 2, "-Inf"},
      {std::numeric_limits<double>::quiet_NaN(), 2, "NaN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatConvertedNumber(c.x, c.places), c.want) << c.x << " with " << c.places;
  }
}

TEST(ConvertedNumberTest, PlacesAreClampedBeforeNarrowing) {
  // Cut to 32 bits, -4294967295 would be 1 and 4294967298 would be 2.
  const double x = 250.98039215686273;
  EXPECT_EQ(FormatConvertedNumber(x, -4294967295), "250.9804");
  EXPECT_EQ(FormatConvertedNumber(x, std::numeric_limits<int64_t>::min()), "250.9804");
  EXPECT_EQ(FormatConvertedNumber(x, 4294967298).size(),
            4 + static_cast<size_t>(kMaxDecimalPlaces));
  EXPECT_EQ(FormatConvertedNumber(x, std::numeric_limits<int64_t>::max()).substr(0, 8), "250.9803");
}

TEST(ConvertedNumberTest, WidestTextsAtEveryNumberOfPlaces) {
  const std::string largest = "-340282346638528859811704183484516925440";
  for (int64_t places : {0, 1, 63, 64, 65, 87, 88, 200}) {
    const std::string fraction =
        places == 0 ? "" : "." + std::string(static_cast<size_t>(places), '0');
    EXPECT_EQ(FormatConvertedNumber(-std::numeric_limits<float>::max(), places), largest + fraction)
        << places;
  }
}

TEST(ConvertedNumberTest, AbsurdPlacesAreBounded) {
  std::string text = FormatConvertedNumber(1.5, 1'000'000'000'000);
  EXPECT_EQ(text.size(), 2 + static_cast<size_t>(kMaxDecimalPlaces));
  EXPECT_EQ(text.substr(0, 5), "1.500");
}

}  // namespace
}  // namespace dataset
