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

TEST(ExamplesTest, ExampleDatasetsLoadValidateAndConvert) {
  logger::CapturedLog log;
  auto files = datasets::LoadDatasetsFiles(
      {{.Filepath = "../../examples/datasets/pelkan_a.yml", .PelkanModel = "PELKAN_A"}});
  ASSERT_TRUE(files.has_value()) << files.error().Text();
  EXPECT_FALSE(datasets::Validate(files->at("PELKAN_A").Datasets));
  Service service = NewService(*files);
  // Loading, validating and preparing the conversions warn of nothing.
  const std::vector<logger::Entry> entries = log.Take();
  EXPECT_EQ(
      std::count_if(entries.begin(), entries.end(),
                    [](const logger::Entry& e) { return e.level <= logger::Level::kWarning; }),
      0);

  const DatasetConversions& conversions = **service.GetConversionData("PELKAN_A");
  EXPECT_EQ(conversions.at("TRAIN_STATUS").at("speed").Convert(255), "250.0");
  EXPECT_EQ(conversions.at("TRAIN_STATUS").at("outside_temperature").Convert(127), "60.00");
  EXPECT_EQ(conversions.at("TRAIN_STATUS").at("outside_temperature").Convert(0), "-40.00");
  EXPECT_EQ(conversions.at("HVAC_STATUS").at("supply_air_temperature").Convert(255), "80.0");
  EXPECT_EQ(conversions.at("HVAC_STATUS").at("fan_speed").Convert(255), "100");
  EXPECT_FALSE(conversions.at("TRAIN_STATUS").contains("operating_mode"));

  std::set<std::string> measurements;
  for (const auto& [name, items] : files->at("PELKAN_A").Datasets) {
    for (const datasets::DatasetItem& item : items) measurements.insert(item.Name);
  }
  std::ifstream input("../../examples/enumerations/measurements.yml");
  auto enumeration = enumeration_files::Parse(input);
  ASSERT_TRUE(enumeration.has_value()) << enumeration.error().Text();
  std::set<std::string> kinds;
  for (const enumeration_files::Field& field : enumeration->Fields) {
    kinds.insert(field.Type);
    if (field.Type == "null") continue;
    if (field.Fields.empty()) {
      EXPECT_TRUE(measurements.contains(field.Name)) << field.Name;
    }
    for (const enumeration_files::Field& sub : field.Fields) {
      EXPECT_TRUE(measurements.contains(sub.Name)) << sub.Name;
    }
  }
  for (const char* kind : {"booleans", "antivalents", "enum", "boolean", "byte", "float"}) {
    EXPECT_TRUE(kinds.contains(kind)) << kind;
  }
}

}  // namespace
}  // namespace dataset
