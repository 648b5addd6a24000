/*
 * Checks plans built over two small datasets by the slots they fill, the result of Decode and the
 * exact log lines. The tests cover conversions shared by name, conversions that are absent or of
 * an unusable type, and sets that yield no bytes or are not Base64. Datasets and conversion data
 * are locals declared before the plan, because the plan points into them.
 */
#include "internal/measurements/decode_plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/logger/testing/captured_log.h"
#include "internal/config/datasets/testing/item_builder.h"
#include "internal/dataset/service.h"

namespace measurements {
namespace {

using datasets::ItemBuilder;
using dynamic::Value;
using testing::ElementsAre;

// Datasets: in "SET", "x" twice, the second without a conversion of its own (so it gets the
// first one's, for the wrong kind), and an item "unused" that no slot takes; "OTHER" beside it.
datasets::Datasets Datasets() {
  // With the bytes 0x05 0xFB, the first "x" reads 5 and the second 251; the first "unused" reads
  // -5 and the second 5.
  datasets::DatasetItem converted = ItemBuilder("x", "INTEGER8").At(0);
  converted.conversion_factor = "(127 - 0) / 127";
  datasets::DatasetItem unused = ItemBuilder("unused", "INTEGER8").At(1);
  unused.conversion_factor = "(127 - 0) / 127";
  return {{"OTHER", {ItemBuilder("o", "UNSIGNED8").At(0)}},
          {"SET",
           {converted, ItemBuilder("x", "UNSIGNED8").At(1), unused,
            ItemBuilder("unused", "UNSIGNED8").At(0)}}};
}

// Bytes 0x05 0xFB.
constexpr const char* kSetData = "Bfs=";

TEST(DecodePlanTest, ConvertsByNameAndLogsTheItemsNoSlotTakes) {
  const datasets::Datasets sets = Datasets();
  const dataset::DatasetConversions conversions = dataset::FillConversionDataMapping(sets);
  // Slots 1 and 2 are there to stay null: "o" belongs to a dataset that gets no data, and no item
  // is named "y".
  const enumeration_files::ValueSlots slots{{"o", 1}, {"x", 0}, {"y", 2}};
  const DecodePlan plan("M", sets, &conversions, slots);
  std::vector<Value> values(slots.size());
  logger::CapturedLog logs(logger::Level::kDebug);
  // Slot 0 first receives the converted 5 of the signed "x". The second "x" then reads 251 as
  // uint8_t, which the shared INTEGER8 conversion does not accept, and overwrites it.
  base::Result<bool> decoded = plan.Decode({{"SET", kSetData}}, values);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().Text();
  EXPECT_TRUE(*decoded);
  // The later "x" wins; its raw value is not of the conversion's kind and stays as it is.
  EXPECT_EQ(values, (std::vector<Value>{Value(uint8_t{251}), Value(), Value()}));
  // The errors come from the second "x" and the second "unused". The first "unused" has the right
  // kind but no slot, so its conversion is skipped silently.
  EXPECT_THAT(logs.Lines(), ElementsAre("debug: no data found for device 'OTHER'",
                                        "error: incorrect value type found: uint8",
                                        "error: incorrect value type found: uint8"));
  const std::vector<logger::Entry> errors = logs.Entries(logger::Level::kError);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(std::get<std::string>(errors[0].fields.at(0).value), "x");
  EXPECT_EQ(std::get<std::string>(errors[1].fields.at(0).value), "unused");
  // The logged value is the raw one, read from byte 0.
  EXPECT_EQ(std::get<std::string>(errors[1].fields.at(1).value), "5");
}

TEST(DecodePlanTest, ConversionsThatCannotBeUsed) {
  const datasets::Datasets sets = Datasets();
  const enumeration_files::ValueSlots slots{{"x", 0}};
  std::vector<Value> values(slots.size());

  // Capturing from info level up leaves out the debug line about the missing "OTHER" set.
  logger::CapturedLog logs(logger::Level::kInfo);
  const DecodePlan without("M", sets, base::Fail(base::Error::New("no conversions")), slots);
  // Missing conversions do not make Decode fail; they only turn the values into null.
  ASSERT_TRUE(without.Decode({{"SET", kSetData}}, values).has_value());
  EXPECT_TRUE(values[0].IsNull());
  const std::vector<logger::Entry> errors = logs.Take();
  // One error for each of the four items in "SET", including the two that no slot takes.
  ASSERT_EQ(errors.size(), 4u);
  for (const logger::Entry& entry : errors) {
    EXPECT_EQ(entry.message, "failed to apply conversion factor, returning nil for measurement");
    ASSERT_EQ(entry.fields.size(), 3u);
    EXPECT_EQ(std::get<std::string>(entry.fields[1].value), "M");
    EXPECT_EQ(std::get<std::string>(entry.fields[2].value), "no conversions");
  }

  dataset::DatasetConversions odd = dataset::FillConversionDataMapping(sets);
  // The type has to be changed before the plan is built, because the constructor resolves it once.
  odd["SET"]["x"].incoming_type = "BOOLEAN";
  const DecodePlan unknown("M", sets, &odd, slots);
  ASSERT_TRUE(unknown.Decode({{"SET", kSetData}}, values).has_value());
  // The span is reused from the first plan, so the null left there must have been replaced by the
  // raw value.
  EXPECT_EQ(values[0], Value(uint8_t{251}));
  // Both "x" items warn. The "unused" items keep their INTEGER8 conversion and give no warning.
  EXPECT_THAT(logs.Messages(logger::Level::kWarning),
              ElementsAre("unknown measurement type to apply conversion factor to: BOOLEAN",
                          "unknown measurement type to apply conversion factor to: BOOLEAN"));
}

TEST(DecodePlanTest, SetsWithoutBytesOrNotBase64) {
  const datasets::Datasets sets = Datasets();
  const dataset::DatasetConversions conversions = dataset::FillConversionDataMapping(sets);
  // Without slots no value is stored, so the calls below can pass an empty span. The temporary map
  // may vanish, since the plan copies the slot numbers.
  const DecodePlan plan("M", sets, &conversions, {});
  logger::CapturedLog logs(logger::Level::kDebug);
  // "\r\n" is valid Base64 with no bytes, so the set is skipped and the result is false.
  // "ELSEWHERE" is no dataset of the model and leaves no log line.
  base::Result<bool> nothing = plan.Decode({{"SET", "\r\n"}, {"ELSEWHERE", kSetData}}, {});
  ASSERT_TRUE(nothing.has_value());
  EXPECT_FALSE(*nothing);
  EXPECT_THAT(logs.Lines(),
              ElementsAre("debug: no data found for device 'OTHER'",
                          "debug: empty measurement data found for device 'SET' - ignoring"));
  // Both sets fail, at the "*" and at the end of the unpadded text. The errors are joined in the
  // datasets' order, "OTHER" first.
  base::Result<bool> bad = plan.Decode({{"OTHER", "A*=="}, {"SET", "AA"}}, {});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Text(),
            "illegal base64 data at input byte 1\nillegal base64 data at input byte 2");

  EXPECT_TRUE(plan.HasDataset("SET"));
  EXPECT_TRUE(plan.HasDataset("OTHER"));
  // A prefix of a name must not match.
  EXPECT_FALSE(plan.HasDataset("SE"));
  EXPECT_FALSE(plan.HasDataset(""));
}

}  // namespace
}  // namespace measurements
