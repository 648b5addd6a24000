/*
 * Checks the reading of single items and the conversion of raw values without a plan. Tables pair
 * hand-built items with the expected value, or with the one log line that explains a null. The
 * conversion test calls ConvertValue directly with a right kind, null and a wrong kind.
 */
#include "internal/measurements/decode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "components/logger/testing/captured_log.h"
#include "internal/config/datasets/testing/item_builder.h"

namespace measurements {
namespace {

using datasets::ItemBuilder;
using dynamic::Value;
using testing::ElementsAre;

TEST(DecodeItemTest, ReadsOneByteOrBitByType) {
  const std::vector<uint8_t> aae = {0x00, 0x01};  // "AAE="
  // 0xFF and 0x80 have the top bit set, so signed and unsigned readings differ: 0xFF is -1 or 255,
  // and 0x80 is -128, the lowest int8_t.
  const std::vector<uint8_t> high = {0xFF, 0x80};
  struct Case {
    std::string name;
    // A reference, so the vectors above must outlive the cases; being locals declared earlier,
    // they do.
    const std::vector<uint8_t>& bytes;
    datasets::DatasetItem item;
    Value want;
  };
  // In "valid bit set" the validity bit is in byte 1 and the data in byte 0, so the result is a
  // real 0 and not null. The last two cases give one validity offset only: the first of them
  // points at a clear byte and would be null if it were checked.
  const std::vector<Case> cases = {
      {"bit set", aae, ItemBuilder("m", "BOOLEAN").At(1, 0), true},
      {"bit clear in byte 0", aae, ItemBuilder("m", "BOOLEAN").At(0, 0), false},
      {"other bit of byte 1", aae, ItemBuilder("m", "BOOLEAN").At(1, 1), false},
      {"most significant bit", high, ItemBuilder("m", "BOOLEAN").At(1, 7), true},
      {"signed", high, ItemBuilder("m", "INTEGER8").At(0), int8_t{-1}},
      {"signed lowest", high, ItemBuilder("m", "INTEGER8").At(1), int8_t{-128}},
      {"unsigned", high, ItemBuilder("m", "UNSIGNED8").At(0), uint8_t{255}},
      {"valid bit set", aae, ItemBuilder("m", "UNSIGNED8").At(0).ValidAt(1, 0), uint8_t{0}},
      {"only a valid byte is never checked", aae,
       ItemBuilder("m", "UNSIGNED8").At(1).ValidAt(0, std::nullopt), uint8_t{1}},
      {"only a valid bit is never checked", aae,
       ItemBuilder("m", "UNSIGNED8").At(1).ValidAt(std::nullopt, 0), uint8_t{1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeItem(c.bytes, c.item), c.want) << c.name;
  }
}

TEST(DecodeItemTest, GivesNullForInvalidOrMissingBytesAndLogsByCause) {
  const std::vector<uint8_t> aae = {0x00, 0x01};
  struct Case {
    std::string name;
    datasets::DatasetItem item;
    std::string log;
  };
  // With two bytes, offset 2 is the first one outside. A clear validity bit is an ordinary state
  // and logs at debug level, while bad offsets and unknown types log errors.
  const std::vector<Case> cases = {
      {"byte offset at the end", ItemBuilder("m", "UNSIGNED8").At(2),
       "error: measurement byte offset outside of byte string bounds: m[2]"},
      {"valid bit clear", ItemBuilder("m", "UNSIGNED8").At(1).ValidAt(0, 0),
       "debug: measurement 'm' is invalid"},
      {"valid byte beyond the end", ItemBuilder("m", "BOOLEAN").At(1, 0).ValidAt(5, 0),
       "error: measurement valid byte offset outside of byte string bounds: m[5]"},
      {"negative byte offset", ItemBuilder("m", "INTEGER8").At(-1),
       "error: measurement byte offset outside of byte string bounds: m[-1]"},
      {"unknown type", ItemBuilder("m", "boolean").At(0),
       "error: measurement type unknown for conversion: m=boolean"},
  };
  for (const Case& c : cases) {
    // A fresh capture at trace level for each case lets ElementsAre prove that exactly one line
    // was written.
    logger::CapturedLog logs(logger::Level::kTrace);
    EXPECT_TRUE(DecodeItem(aae, c.item).IsNull()) << c.name;
    EXPECT_THAT(logs.Lines(), ElementsAre(c.log)) << c.name;
  }
}

TEST(ConvertValueTest, ConvertsOnlyRawValuesOfItsKind) {
  // 128 times 500/255 is 250.9804, which two decimal places turn into "250.98".
  dataset::ConversionData data{.conversion_factor = 500.0 / 255,
                               .offset = 0,
                               .decimal_places = 2,
                               .incoming_type = "UNSIGNED8"};
  logger::CapturedLog logs(logger::Level::kTrace);
  EXPECT_EQ(ConvertValue<uint8_t>("m", data, uint8_t{128}), Value("250.98"));
  EXPECT_EQ(ConvertValue<uint8_t>("m", data, Value()), Value());
  // Neither a successful conversion nor a null value may log anything.
  EXPECT_TRUE(logs.Lines().empty());
  // 5 would fit a uint8_t, but the held type decides, not the number: the value is kept as int8_t
  // and logged.
  EXPECT_EQ(ConvertValue<uint8_t>("m", data, int8_t{5}), Value(int8_t{5}));
  EXPECT_THAT(logs.Lines(), ElementsAre("error: incorrect value type found: int8"));
}

}  // namespace
}  // namespace measurements
