/*
 * Pins down the validation of single items and of whole dataset maps, and the exact spellings of
 * the type values. Error texts are compared in full, so wording, rule order and line breaks are
 * all fixed here, and a changed message in the validation code needs the same change in these
 * tests.
 */
#include "internal/config/datasets/datasets.h"

#include <gtest/gtest.h>

#include "internal/config/datasets/testing/item_builder.h"

namespace datasets {
namespace {

// A valid item: a name and a type are all that an item needs.
DatasetItem ValidItem() { return ItemBuilder("speed", "UNSIGNED8"); }

// Each case gets a fresh valid item, changes it through break_it and compares the whole text. An
// empty want means that the item must pass.
TEST(DatasetItemTest, ValidationMessages) {
  struct Case {
    std::string what;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*break_it)(DatasetItem&);
    std::string want;
  };
  const Case cases[] = {
      {"valid", [](DatasetItem&) {}, ""},
      {"zero offsets and bit 7",
       [](DatasetItem& i) {
         // These are the edges of the allowed ranges: 0 is the lowest byte offset and 7 the
         // highest bit index.
         i.valid_byte_offset = 0;
         i.bit_offset = 7;
         i.valid_bit_offset = 7;
       },
       ""},
      {"only valid_byte_offset", [](DatasetItem& i) { i.valid_byte_offset = 4; }, ""},
      {"only valid_bit_offset", [](DatasetItem& i) { i.valid_bit_offset = 2; }, ""},
      {"no name", [](DatasetItem& i) { i.name = ""; }, "dataset name required"},
      {"lower-case type", [](DatasetItem& i) { i.type = "boolean"; },
       "dataset type unsupported or invalid"},
      {"empty type", [](DatasetItem& i) { i.type = ""; }, "dataset type unsupported or invalid"},
      {"negative byte offset", [](DatasetItem& i) { i.byte_offset = -1; },
       "dataset byte_offset must be greater than 0"},
      {"bit offset 8", [](DatasetItem& i) { i.bit_offset = 8; },
       "dataset bit_offset must be a bit index between 0 and 7"},
      {"bit offset -1", [](DatasetItem& i) { i.bit_offset = -1; },
       "dataset bit_offset must be a bit index between 0 and 7"},
      {"negative valid byte offset", [](DatasetItem& i) { i.valid_byte_offset = -1; },
       "dataset valid_byte_offset must be greater than 0"},
      {"valid bit offset 8", [](DatasetItem& i) { i.valid_bit_offset = 8; },
       "dataset valid_bit_offset must be a bit index between 0 and 7"},
      {"every rule broken",
       [](DatasetItem& i) {
         // Resetting the item drops the name that ValidItem gave it, so the name rule breaks along
         // with the five set below.
         i = DatasetItem{};
         i.type = "FLOAT";
         i.byte_offset = -3;
         i.bit_offset = 9;
         i.valid_byte_offset = -1;
         i.valid_bit_offset = -1;
       },
       "dataset name required\n"
       "dataset type unsupported or invalid\n"
       "dataset byte_offset must be greater than 0\n"
       "dataset bit_offset must be a bit index between 0 and 7\n"
       "dataset valid_byte_offset must be greater than 0\n"
       "dataset valid_bit_offset must be a bit index between 0 and 7"},
  };
  for (const Case& c : cases) {
    DatasetItem item = ValidItem();
    c.break_it(item);
    EXPECT_EQ(item.Validate().Text(), c.want) << c.what;
  }
}

TEST(DatasetsTest, ValidateNamesDatasetAndIndexOfEveryFailingItem) {
  // The name stays empty, so this item breaks three rules although its type is valid.
  DatasetItem bad;
  bad.type = "BOOLEAN";
  bad.bit_offset = 8;
  bad.byte_offset = -1;
  Datasets sets{
      {"A", {ValidItem(), bad}},
      {"B", {bad}},
      {"C", {}},
  };
  // A[1] is reported because the item at index 0 passes, and the empty dataset C adds nothing. The
  // messages follow rule order, not the order of the assignments above.
  base::Error err = Validate(sets);
  EXPECT_EQ(err.Text(),
            "invalid dataset at A[1]: dataset name required\n"
            "dataset byte_offset must be greater than 0\n"
            "dataset bit_offset must be a bit index between 0 and 7\n"
            "invalid dataset at B[0]: dataset name required\n"
            "dataset byte_offset must be greater than 0\n"
            "dataset bit_offset must be a bit index between 0 and 7");
  // Causes counts failing items, not broken rules: two items with three broken rules each give 2,
  // not 6.
  EXPECT_EQ(err.Causes().size(), 2u);

  // An error converts to false when there is none, so datasets without items and an empty map both
  // pass.
  EXPECT_FALSE(Validate(Datasets{{"A", {ValidItem()}}, {"EMPTY", {}}}));
  EXPECT_FALSE(Validate(Datasets{}));
}

TEST(MeasurementTypeTest, OnlyTheThreeExactValuesAreValid) {
  for (const char* valid : {"BOOLEAN", "INTEGER8", "UNSIGNED8"}) {
    EXPECT_TRUE(MeasurementType(valid).Valid()) << valid;
  }
  // Neither case nor surrounding space is normalised, so " BOOLEAN" fails because of its leading
  // blank.
  for (const char* invalid : {"", "boolean", "Integer8", "UNSIGNED16", " BOOLEAN"}) {
    EXPECT_FALSE(MeasurementType(invalid).Valid()) << invalid;
  }
}

}  // namespace
}  // namespace datasets
