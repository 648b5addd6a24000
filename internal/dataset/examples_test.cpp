// The example datasets and measurements enumeration shipped with the service fit together.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "components/logger/logger.h"
#include "components/logger/testing/captured_log.h"
#include "components/message_format/enumeration_files/parser.h"
#include "internal/dataset/service.h"

namespace dataset {
namespace {

// The paths are relative, so the test needs a working directory two levels below the one that
// holds examples.
TEST(ExamplesTest, ExampleDatasetsLoadValidateAndConvert) {
  // The capture must exist before the files are loaded, or what loading logs would not be counted
  // below.
  logger::CapturedLog log;
  auto files = datasets::LoadDatasetsFiles(
      {{.filepath = "../../examples/datasets/pelkan_a.yml", .pelkan_model = "PELKAN_A"}});
  ASSERT_TRUE(files.has_value()) << files.error().Text();
  EXPECT_FALSE(datasets::Validate(files->at("PELKAN_A").datasets));
  Service service = NewService(*files);
  // Loading, validating and preparing the conversions warn of nothing.
  const std::vector<logger::Entry> entries = log.Take();
  EXPECT_EQ(
      std::count_if(entries.begin(), entries.end(),
                    [](const logger::Entry& e) { return e.level <= logger::Level::kWarning; }),
      0);

  const DatasetConversions& conversions = **service.GetConversionData("PELKAN_A");
  EXPECT_EQ(conversions.at("TRAIN_STATUS").at("speed").Convert(255), "250.0");
  // Two points fix the line: input 0 gives the offset alone, -40, and 127 gives 60, so the factor
  // is 100 / 127.
  EXPECT_EQ(conversions.at("TRAIN_STATUS").at("outside_temperature").Convert(127), "60.00");
  EXPECT_EQ(conversions.at("TRAIN_STATUS").at("outside_temperature").Convert(0), "-40.00");
  EXPECT_EQ(conversions.at("HVAC_STATUS").at("supply_air_temperature").Convert(255), "80.0");
  EXPECT_EQ(conversions.at("HVAC_STATUS").at("fan_speed").Convert(255), "100");
  // An item that is not converted has no entry in the map, so at() would throw for it.
  EXPECT_FALSE(conversions.at("TRAIN_STATUS").contains("operating_mode"));

  // Names are pooled over all datasets of the model: an enumeration field passes when at least one
  // dataset holds it.
  std::set<std::string> measurements;
  for (const auto& [name, items] : files->at("PELKAN_A").datasets) {
    for (const datasets::DatasetItem& item : items) measurements.insert(item.name);
  }
  std::ifstream input("../../examples/enumerations/measurements.yml");
  auto enumeration = enumeration_files::Parse(input);
  ASSERT_TRUE(enumeration.has_value()) << enumeration.error().Text();
  std::set<std::string> kinds;
  for (const enumeration_files::Field& field : enumeration->fields) {
    // The type is noted before the null check, so a skipped field still counts as a kind.
    kinds.insert(field.type);
    if (field.type == "null") continue;
    // A field with sub-fields stands for them: its own name need not be a measurement, but the
    // name of each sub-field must be.
    if (field.fields.empty()) {
      EXPECT_TRUE(measurements.contains(field.name)) << field.name;
    }
    for (const enumeration_files::Field& sub : field.fields) {
      EXPECT_TRUE(measurements.contains(sub.name)) << sub.name;
    }
  }
  // Further kinds are allowed; each of these six has to occur at least once.
  for (const char* kind : {"booleans", "antivalents", "enum", "boolean", "byte", "float"}) {
    EXPECT_TRUE(kinds.contains(kind)) << kind;
  }
}

}  // namespace
}  // namespace dataset
