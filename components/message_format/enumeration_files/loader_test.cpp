#include "components/message_format/enumeration_files/loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "components/base/testing/temporary_directory.h"
#include "components/logger/logger.h"
#include "components/logger/testing/captured_log.h"

namespace enumeration_files {
namespace {

class LoaderTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "sub");
    std::filesystem::copy_file("testdata/header_only.yml", dir_ / "good.yml");
    std::filesystem::copy_file("testdata/full.yml", dir_ / "sub" / "full.yml");
    std::filesystem::copy_file("testdata/no_rollingstock.yml", dir_ / "bad.yml");
  }
  Enumerations MakeConfig(std::vector<EnumerationFile> files) {
    return Enumerations{.BaseDirectory = dir_.Path().string(), .Files = std::move(files)};
  }

  logger::CapturedLog log_;
  base::testing::TemporaryDirectory dir_{"enumeration_loader_test"};
};

TEST_F(LoaderTest, LoadsBothTypesInConfigurationOrder) {
  LoadedEnumerations loaded = LoadEnumerationFiles(MakeConfig({
      {.Name = "sub/full.yml", .TovriType = "measurements"},
      {.Name = "good.yml", .TovriType = "counters"},
      {.Name = "./sub/../good.yml", .TovriType = "measurements"},
      {.Name = "bad.yml", .TovriType = "Counters"},  // not a loaded type: never read
      {.Name = "missing.yml", .TovriType = "events"},
  }));
  ASSERT_FALSE(loaded.Err) << loaded.Err.Text();
  ASSERT_EQ(loaded.Measurements.size(), 2u);
  EXPECT_EQ(loaded.Measurements[0].Header.Identifier, "full_example");
  EXPECT_EQ(loaded.Measurements[1].Header.Identifier, "header_only");
  ASSERT_EQ(loaded.Counters.size(), 1u);
  EXPECT_TRUE(log_.Entries().empty());
}

TEST_F(LoaderTest, TypeWithoutFilesFails) {
  LoadedEnumerations loaded = LoadEnumerationFiles(MakeConfig({
      {.Name = "good.yml", .TovriType = "measurements"},
      {.Name = "good.yml", .TovriType = "measurements"},
  }));
  EXPECT_EQ(loaded.Measurements.size(), 2u);  // the same file twice is loaded twice
  EXPECT_TRUE(loaded.Counters.empty());
  EXPECT_EQ(loaded.Err.Text(),
            "failed to parse enumeration files for counters: no valid enumeration files were "
            "found: type counters");
  EXPECT_TRUE(base::Is(loaded.Err, ErrNoEnumerationFilesFound));
  EXPECT_FALSE(base::Is(loaded.Err, ErrEnumerationReadFailed));
}

TEST_F(LoaderTest, OneBadFileFailsItsWholeType) {
  LoadedEnumerations loaded = LoadEnumerationFiles(MakeConfig({
      {.Name = "good.yml", .TovriType = "measurements"},
      {.Name = "missing.yml", .TovriType = "measurements"},
      {.Name = "bad.yml", .TovriType = "measurements"},
      {.Name = "sub/full.yml", .TovriType = "measurements"},
      {.Name = "good.yml", .TovriType = "counters"},
  }));
  EXPECT_TRUE(loaded.Measurements.empty());
  EXPECT_EQ(loaded.Counters.size(), 1u);
  EXPECT_EQ(loaded.Err.Text(),
            "failed to parse enumeration files for measurements: failed to read enumeration "
            "files: [missing.yml bad.yml]");
  EXPECT_TRUE(base::Is(loaded.Err, ErrEnumerationReadFailed));

  std::vector<logger::Entry> entries = log_.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].level, logger::Level::kError);
  EXPECT_EQ(entries[0].message, "failed to read file 'missing.yml'");
  ASSERT_EQ(entries[0].fields.size(), 1u);
  EXPECT_EQ(entries[0].fields[0].key, "error");
  EXPECT_EQ(std::get<std::string>(entries[0].fields[0].value),
            "open " + (dir_ / "missing.yml").string() + ": No such file or directory");
  EXPECT_EQ(entries[1].message, "failed to read file 'bad.yml'");
  EXPECT_EQ(std::get<std::string>(entries[1].fields[0].value),
            "validation failure, rollingstock missing");

  LoadedEnumerations both_bad =
      LoadEnumerationFiles(MakeConfig({{.Name = "sub", .TovriType = "counters"}}));
  EXPECT_EQ(
      both_bad.Err.Text(),
      "failed to parse enumeration files for measurements: no valid enumeration files were "
      "found: type measurements\n"
      "failed to parse enumeration files for counters: failed to read enumeration files: [sub]");
}

TEST_F(LoaderTest, ReaderTakesAnyByteSource) {
  const std::map<std::string, std::string> files{
      {"in/a.yml", "version: 1.0.0\nheader: {identifier: a, rollingstock: r, version: v}\n"},
      {"in/b.yml",
       "version: 1.0.0\nheader: {identifier: b, rollingstock: r, version: v}\nfields:\n  - {name: "
       "x, type: int, unit: km}\n"},
  };
  EnumerationFilesReader reader(
      [&](const std::string& path) -> base::Result<std::unique_ptr<std::istream>> {
        auto found = files.find(path);
        if (found == files.end()) return base::Fail(base::Error::New("no such entry " + path));
        return std::make_unique<std::istringstream>(found->second);
      });
  auto loaded = reader.RetrieveByType(
      Enumerations{.BaseDirectory = "in/", .Files = {{.Name = "a.yml", .TovriType = "counters"}}},
      "counters");
  ASSERT_TRUE(loaded.has_value()) << loaded.error().Text();
  EXPECT_EQ(loaded->at(0).Header.Identifier, "a");

  auto bad = reader.readFile("in/b.yml");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Text(),
            "unmarshalling error: line 4, column 26: unknown key \"unit\" in field");
}

TEST(CleanPathTest, JoinsAndResolvesLexically) {
  struct Case {
    std::string base, name, want;
  };
  const Case cases[] = {
      {"examples/enumerations", "measurements.yml", "examples/enumerations/measurements.yml"},
      {"", "a//b/./c.yml", "a/b/c.yml"},
      {"/etc/zelk/", "../x.yml", "/etc/x.yml"},
      {"/", "../../x.yml", "/x.yml"},
      {"a", "../../x.yml", "../x.yml"},
      {"./a/", "./", "a"},
      {"", "", ""},
      {"a", "..", "."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CleanPath(c.base, c.name), c.want) << c.base << " + " << c.name;
}

TEST(ExampleEnumerationsTest, ExampleFilesLoad) {
  LoadedEnumerations loaded = LoadEnumerationFiles(
      Enumerations{.BaseDirectory = "../../../examples/enumerations",
                   .Files = {{.Name = "measurements.yml", .TovriType = "measurements"},
                             {.Name = "counters.yml", .TovriType = "counters"}}});
  ASSERT_FALSE(loaded.Err) << loaded.Err.Text();
  ASSERT_EQ(loaded.Measurements.size(), 1u);
  ASSERT_EQ(loaded.Counters.size(), 1u);
}

}  // namespace
}  // namespace enumeration_files
