/*
 * Checks how an item's expression, type, max_value and offset become a factor, and how a service
 * built from several models answers lookups. The first test calls BuildConversionData directly;
 * the others go through NewService and read the result back with Convert. Since a skipped item
 * raises no error, the tests tell the reasons apart by log text, which the fixture captures, so a
 * reworded message fails them.
 */
#include "internal/dataset/service.h"

#include <gtest/gtest.h>

#include <mutex>

#include "components/logger/logger.h"
#include "components/logger/testing/captured_log.h"
#include "internal/config/datasets/testing/item_builder.h"

namespace dataset {
namespace {

using datasets::ItemBuilder;

class DatasetServiceTest : public testing::Test {
 protected:
  // Matches the level and the whole message text; fields are not compared, and the entry may come
  // from any earlier step of the same test.
  bool Logged(logger::Level level, const std::string& message) {
    for (const logger::Entry& entry : log_.Entries()) {
      if (entry.level == level && entry.message == message) return true;
    }
    return false;
  }

  // gtest builds a fresh fixture for each test, so entries do not carry over; kTrace lets the
  // debug messages checked below through.
  logger::CapturedLog log_{logger::Level::kTrace};
};

TEST_F(DatasetServiceTest, BuildConversionDataReadsUpperEndOfExpression) {
  struct Case {
    std::string expression;
    std::string type;
    std::optional<float> max_value;
    std::optional<float> offset;
    std::optional<double> want_factor;  // empty: not converted
    std::string want_log;               // a warning, when not converted
  };
  const std::string unexpected = "measurement 'm' had unexpected conversion factor in dataset: ";
  const std::string unparsed =
      "failed to find max value in conversion_data that wasn't configured in measurement 'm' to "
      "build conversion data";
  // The upper end is max_value when set, else the first number of the expression; the factor is
  // (upper end - offset) / the type's divisor, 255 for UNSIGNED8 and 127 for INTEGER8. The
  // expression's second number is not used: "(-40 - 10) / 127" gives -40 / 127 without an offset
  // and -50 / 127 with offset 10. An empty expression means no conversion, even with max_value
  // set. 4e38 fails because it exceeds the largest float, about 3.4e38.
  const Case cases[] = {
      {"(500 - 0) / 255", "UNSIGNED8", {}, {}, 500.0 / 255.0, ""},
      {"(-40 - 10) / 127", "INTEGER8", {}, {}, -40.0 / 127.0, ""},
      {"(-40 - 10) / 127", "INTEGER8", {}, 10.0f, -50.0 / 127.0, ""},
      {"(0.1 - 0) / 255", "UNSIGNED8", {}, {}, static_cast<double>(0.1f) / 255.0, ""},
      {"5( - 0)", "UNSIGNED8", {}, {}, 5.0 / 255.0, ""},
      {"garbage", "INTEGER8", 100.0f, -40.0f, 140.0 / 127.0, ""},
      {"", "INTEGER8", 100.0f, {}, {}, ""},
      {"500 / 255",
       "UNSIGNED8",
       {},
       {},
       {},
       unexpected + "'500 / 255'. Expected format: '(a - b) / c'"},
      {"(500-0)/255",
       "UNSIGNED8",
       {},
       {},
       {},
       unexpected + "'(500-0)/255'. Expected format: '(a - b) / c'"},
      {"(1 - 2 - 3)",
       "UNSIGNED8",
       {},
       {},
       {},
       unexpected + "'(1 - 2 - 3)'. Expected format: '(a - b) / c'"},
      {"((500 - 0) / 255", "UNSIGNED8", {}, {}, {}, unparsed},
      {"( 500 - 0) / 255", "UNSIGNED8", {}, {}, {}, unparsed},
      {"(4e38 - 0) / 255", "UNSIGNED8", {}, {}, {}, unparsed},
      {"(500 - 0) / 255",
       "BOOLEAN",
       {},
       {},
       {},
       "conversion denominator not found for measurement"},
      {"(500 - 0) / 255", "", {}, {}, {}, "conversion incoming type not found in datasets"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression + " " + c.type);
    datasets::DatasetItem i = ItemBuilder("m", c.type).Converted(c.expression);
    i.max_value = c.max_value;
    i.offset = c.offset;
    i.decimal_places = 3;
    std::optional<ConversionData> data = BuildConversionData(i);
    ASSERT_EQ(data.has_value(), c.want_factor.has_value());
    if (data) {
      // The comparison allows 4 units in the last place, far less than the gap between 0.1 and
      // 0.1f, so the row with 0.1 shows that the upper end passes through float.
      EXPECT_DOUBLE_EQ(data->conversion_factor, *c.want_factor);
      EXPECT_EQ(data->offset, c.offset.value_or(0));
      EXPECT_EQ(data->decimal_places, 3);
      EXPECT_EQ(data->incoming_type, c.type);
    }
    if (!c.want_log.empty()) {
      EXPECT_TRUE(Logged(logger::Level::kWarning, c.want_log));
    }
  }
  // Both come from rows with an empty want_log: the one without an expression, and those that
  // convert without an offset.
  EXPECT_TRUE(Logged(logger::Level::kDebug, "no conversion factor for measurement"));
  EXPECT_TRUE(Logged(logger::Level::kDebug, "no offset for measurement with conversion factor"));
  for (const logger::Entry& entry : log_.Entries()) {
    ASSERT_GE(entry.fields.size(), 2u) << entry.message;
    EXPECT_EQ(entry.fields[0].key, "measurement_name");
    EXPECT_EQ(entry.fields[1].key, "measurement_type");
  }
}

TEST_F(DatasetServiceTest, LookupsByModel) {
  datasets::DatasetItem speed = ItemBuilder("speed", "UNSIGNED8").Converted("(500 - 0) / 255");
  datasets::DatasetItem temperature =
      ItemBuilder("temperature", "INTEGER8").Converted("(-40 - 10) / 127");
  // max_value overrides the expression's -40, so the factor is (100 + 40) / 127 and Convert(127)
  // is 140 - 40 = 100.
  temperature.max_value = 100;
  temperature.offset = -40;
  datasets::DatasetItem door = ItemBuilder("door", "BOOLEAN");
  // Its expression is usable, so only the empty name can keep it out of the conversions;
  // GetDatasets still returns it.
  datasets::DatasetItem unnamed = ItemBuilder("", "UNSIGNED8").Converted("(1 - 0) / 1");
  datasets::DatasetFiles files{
      {"A",
       {.version = "1", .datasets = {{"SET", {speed, temperature, unnamed}}, {"DOORS", {door}}}}},
      {"", {.version = "2", .datasets = {}}},
  };
  Service service = NewService(files);

  auto sets = service.GetDatasets("A");
  ASSERT_TRUE(sets.has_value());
  EXPECT_EQ((*sets)->at("SET").size(), 3u);

  auto conversions = service.GetConversionData("A");
  ASSERT_TRUE(conversions.has_value());
  const DatasetConversions& by_set = **conversions;
  // DOORS keeps its key with an empty map, so a dataset without conversions can be told from an
  // unknown one.
  ASSERT_EQ(by_set.size(), 2u);
  EXPECT_TRUE(by_set.at("DOORS").empty());
  ASSERT_EQ(by_set.at("SET").size(), 2u);
  EXPECT_EQ(by_set.at("SET").at("speed").decimal_places, 0);
  EXPECT_EQ(by_set.at("SET").at("speed").Convert(255), "500");
  EXPECT_EQ(by_set.at("SET").at("speed").Convert(0), "0");
  EXPECT_EQ(by_set.at("SET").at("temperature").Convert(127), "100");
  EXPECT_EQ(by_set.at("SET").at("temperature").Convert(0), "-40");
  EXPECT_TRUE(Logged(logger::Level::kDebug, "skipping field with empty name for dataset: SET"));
  EXPECT_TRUE(Logged(logger::Level::kDebug, "dataset DOORS has no conversion factors"));
  EXPECT_TRUE(Logged(logger::Level::kDebug,
                     "added conversion factor for measurement 'speed' in dataset 'SET'"));

  // The empty string is a model name like any other: it sorts first and its lookups succeed,
  // though it has no datasets.
  EXPECT_EQ(service.PelkanModels(), (std::vector<std::string>{"", "A"}));
  EXPECT_TRUE(service.GetDatasets("").has_value());
  EXPECT_TRUE((*service.GetConversionData(""))->empty());

  auto missing_sets = service.GetDatasets("B");
  ASSERT_FALSE(missing_sets.has_value());
  EXPECT_TRUE(base::Is(missing_sets.error(), ErrUnsupportedPelkanModel));
  EXPECT_EQ(missing_sets.error().Text(),
            "unsupported pelkan model: no datasets for pelkan model 'B' found");
  auto missing_conversions = service.GetConversionData("B");
  ASSERT_FALSE(missing_conversions.has_value());
  EXPECT_TRUE(base::Is(missing_conversions.error(), ErrUnsupportedPelkanModel));
  EXPECT_EQ(missing_conversions.error().Text(),
            "unsupported pelkan model: no conversion data for pelkan model 'B' found");
}

// The factors are 255 / 255 = 1 and 510 / 255 = 2, so input 1 gives "2" only if the second item
// won.
TEST_F(DatasetServiceTest, LaterItemOfSameNameReplacesEarlierConversion) {
  datasets::DatasetItem first = ItemBuilder("m", "UNSIGNED8").Converted("(255 - 0) / 255");
  datasets::DatasetItem second = ItemBuilder("m", "UNSIGNED8").Converted("(510 - 0) / 255");
  Service service = NewService({{"A", {.version = "", .datasets = {{"SET", {first, second}}}}}});
  EXPECT_EQ((*service.GetConversionData("A"))->at("SET").at("m").Convert(1), "2");
}

}  // namespace
}  // namespace dataset
