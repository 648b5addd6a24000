/*
 * Checks DecodeBase64 with two tables: accepted texts with their bytes, and rejected texts with
 * the full error message, so that the reported offset is tested as well.
 */
#include "internal/measurements/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace measurements {
namespace {

TEST(DecodeBase64Test, DecodesStandardBase64SkippingLineBreaks) {
  struct Case {
    std::string text;
    std::vector<uint8_t> want;
  };
  // Line breaks stand inside a group, between two pads and after the end. A text made only of line
  // breaks succeeds with no bytes, just like an empty one.
  const std::vector<Case> cases = {
      {"AAE=", {0x00, 0x01}},
      {"AA==", {0x00}},
      {"gAGA/wA=", {0x80, 0x01, 0x80, 0xFF, 0x00}},
      {"gA\r\nGA\n/w\rA=\r\n", {0x80, 0x01, 0x80, 0xFF, 0x00}},
      {"AA=\r\n=", {0x00}},
      {"AB==", {0x00}},  // unused low bits are not checked
      {"", {}},
      {"\r\n\r\n", {}},
  };
  for (const Case& c : cases) {
    auto got = DecodeBase64(c.text);
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(DecodeBase64Test, RejectsWhatIsNotStandardBase64) {
  struct Case {
    std::string text;
    std::string want;
  };
  // An offending character is reported at its own offset, while missing characters are reported at
  // the length of the text: "AAE" fails at 3, but "AAE==" fails at 4, where the surplus pad
  // stands.
  const std::vector<Case> cases = {
      {"AA*=", "illegal base64 data at input byte 2"},
      {"AAE", "illegal base64 data at input byte 3"},   // no padding
      {"AA=", "illegal base64 data at input byte 3"},   // half the padding
      {"A===", "illegal base64 data at input byte 1"},  // padding too early
      {"====", "illegal base64 data at input byte 0"},
      {"AA=A", "illegal base64 data at input byte 3"},
      {"AAE=AAAA", "illegal base64 data at input byte 4"},  // data after the padding
      {"AAE==", "illegal base64 data at input byte 4"},
      {"AA AA===", "illegal base64 data at input byte 2"},  // blanks are not skipped
      {"AAAA-_==", "illegal base64 data at input byte 4"},  // URL alphabet
  };
  for (const Case& c : cases) {
    auto got = DecodeBase64(c.text);
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_EQ(got.error().Text(), c.want) << c.text;
  }
}

}  // namespace
}  // namespace measurements
