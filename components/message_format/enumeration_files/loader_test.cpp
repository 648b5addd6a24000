/*
 * Tests the loading of enumeration files, from a configuration down to parsed results, error texts
 * and log entries. The fixture copies sample files into a temporary directory under new names, so
 * one configuration can mix readable, invalid and absent files. LoadEnumerationFiles takes that
 * configuration and gives a list for measurements and a list for counters, or a combined error.
 * Other tests go below that level: one feeds EnumerationFilesReader from memory and one checks
 * CleanPath as plain text work. The paths to testdata and to the examples are relative, so the
 * tests depend on the working directory.
 */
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

// GoogleTest builds a new fixture object for each test, so the files are copied afresh and no test
// sees changes made by another.
class LoaderTest : public testing::Test {
 protected:
  void SetUp() override {
    // The subdirectory has to exist before a file is copied into it. copy_file throws when the
    // source is absent or the target already exists, which fails the test at once.
    std::filesystem::create_directories(dir_ / "sub");
    std::filesystem::copy_file("testdata/header_only.yml", dir_ / "good.yml");
    std::filesystem::copy_file("testdata/full.yml", dir_ / "sub" / "full.yml");
    // This file parses but fails in Validate, which gives the tests a second kind of failure
    // besides a file that cannot be opened.
    std::filesystem::copy_file("testdata/no_rollingstock.yml", dir_ / "bad.yml");
  }
  Enumerations MakeConfig(std::vector<EnumerationFile> files) {
    return Enumerations{.base_directory = dir_.Path().string(), .files = std::move(files)};
  }

  logger::CapturedLog log_;
  base::testing::TemporaryDirectory dir_{"enumeration_loader_test"};
};

TEST_F(LoaderTest, LoadsBothTypesInConfigurationOrder) {
  base::Result<LoadedEnumerations> loaded = LoadEnumerationFiles(MakeConfig({
      {.name = "sub/full.yml", .tovri_type = "measurements"},
      {.name = "good.yml", .tovri_type = "counters"},
      {.name = "./sub/../good.yml", .tovri_type = "measurements"},
      {.name = "bad.yml", .tovri_type = "Counters"},  // not a loaded type: never read
      {.name = "missing.yml", .tovri_type = "events"},
  }));
  ASSERT_TRUE(loaded.has_value()) << loaded.error().Text();
  ASSERT_EQ(loaded->measurements.size(), 2u);
  EXPECT_EQ(loaded->measurements[0].header.identifier, "full_example");
  EXPECT_EQ(loaded->measurements[1].header.identifier, "header_only");
  ASSERT_EQ(loaded->counters.size(), 1u);
  // A file that fails is logged, so an empty log shows that bad.yml and missing.yml were not
  // tried. It also shows that "Counters" does not match "counters".
  EXPECT_TRUE(log_.Entries().empty());
}

TEST_F(LoaderTest, TypeWithoutFilesFails) {
  base::Result<LoadedEnumerations> loaded = LoadEnumerationFiles(MakeConfig({
      {.name = "good.yml", .tovri_type = "measurements"},
      {.name = "good.yml", .tovri_type = "measurements"},
  }));
  ASSERT_FALSE(loaded.has_value());
  // The text is built in layers: the loader names the type it was working on, and RetrieveByType
  // adds the sentinel text and "type counters". The checks with base::Is show that the sentinel is
  // still recognised under the added prefix.
  EXPECT_EQ(loaded.error().Text(),
            "failed to parse enumeration files for counters: no valid enumeration files were "
            "found: type counters");
  EXPECT_TRUE(base::Is(loaded.error(), ErrNoEnumerationFilesFound));
  EXPECT_FALSE(base::Is(loaded.error(), ErrEnumerationReadFailed));

  // The same file twice is loaded twice.
  base::Result<LoadedEnumerations> twice = LoadEnumerationFiles(MakeConfig({
      {.name = "good.yml", .tovri_type = "measurements"},
      {.name = "good.yml", .tovri_type = "measurements"},
      {.name = "good.yml", .tovri_type = "counters"},
  }));
  ASSERT_TRUE(twice.has_value()) << twice.error().Text();
  EXPECT_EQ(twice->measurements.size(), 2u);
}

// Files after a failure are still tried: both failing names appear in the error, in configuration
// order, although good files stand before and after them. The valid counters do not rescue the
// result.
TEST_F(LoaderTest, OneBadFileFailsItsWholeType) {
  base::Result<LoadedEnumerations> loaded = LoadEnumerationFiles(MakeConfig({
      {.name = "good.yml", .tovri_type = "measurements"},
      {.name = "missing.yml", .tovri_type = "measurements"},
      {.name = "bad.yml", .tovri_type = "measurements"},
      {.name = "sub/full.yml", .tovri_type = "measurements"},
      {.name = "good.yml", .tovri_type = "counters"},
  }));
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().Text(),
            "failed to parse enumeration files for measurements: failed to read enumeration "
            "files: [missing.yml bad.yml]");
  EXPECT_TRUE(base::Is(loaded.error(), ErrEnumerationReadFailed));

  // The entries are copied here, before the second load below adds its own failure to the log.
  std::vector<logger::Entry> entries = log_.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].level, logger::Level::kError);
  // The log message and the error list use the name as configured, while the "error" field carries
  // the full path that was opened.
  EXPECT_EQ(entries[0].message, "failed to read file 'missing.yml'");
  ASSERT_EQ(entries[0].fields.size(), 1u);
  EXPECT_EQ(entries[0].fields[0].key, "error");
  EXPECT_EQ(std::get<std::string>(entries[0].fields[0].value),
            "open " + (dir_ / "missing.yml").string() + ": No such file or directory");
  EXPECT_EQ(entries[1].message, "failed to read file 'bad.yml'");
  EXPECT_EQ(std::get<std::string>(entries[1].fields[0].value),
            "validation failure, rollingstock missing");

  // A directory is not a readable enumeration file, so "sub" fails for counters. Measurements have
  // no file at all, and the combined error reports both types on separate lines, measurements
  // first.
  base::Result<LoadedEnumerations> both_bad =
      LoadEnumerationFiles(MakeConfig({{.name = "sub", .tovri_type = "counters"}}));
  ASSERT_FALSE(both_bad.has_value());
  EXPECT_EQ(
      both_bad.error().Text(),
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
  // The lambda refers to the map above instead of copying it, so the map must outlive the reader.
  EnumerationFilesReader reader(
      [&](const std::string& path) -> base::Result<std::unique_ptr<std::istream>> {
        auto found = files.find(path);
        if (found == files.end()) return base::Fail(base::Error::New("no such entry " + path));
        return std::make_unique<std::istringstream>(found->second);
      });
  // The base "in/" and the name are joined to "in//a.yml". The lookup succeeds because CleanPath
  // reduces that to the map key "in/a.yml".
  auto loaded = reader.RetrieveByType(
      Enumerations{.base_directory = "in/", .files = {{.name = "a.yml", .tovri_type = "counters"}}},
      "counters");
  ASSERT_TRUE(loaded.has_value()) << loaded.error().Text();
  EXPECT_EQ(loaded->at(0).header.identifier, "a");

  auto bad = reader.ReadFile("in/b.yml");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Text(),
            "unmarshalling error: line 4, column 26: unknown key \"unit\" in field");
}

TEST(CleanPathTest, JoinsAndResolvesLexically) {
  struct Case {
    std::string base, name, want;
  };
  // The cases pin the treatment of "..": it removes a preceding part, is dropped at the root and
  // is kept at the front of a relative path. For "a" and "../../x.yml" the first ".." removes "a"
  // and the second stays, giving "../x.yml". Two empty inputs stay empty, but a path that cancels
  // itself out becomes ".".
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

// Keeps the example files in step with the parser: a key the decoder does not know or a missing
// header value in them fails this test.
TEST(ExampleEnumerationsTest, ExampleFilesLoad) {
  base::Result<LoadedEnumerations> loaded = LoadEnumerationFiles(
      Enumerations{.base_directory = "../../../examples/enumerations",
                   .files = {{.name = "measurements.yml", .tovri_type = "measurements"},
                             {.name = "counters.yml", .tovri_type = "counters"}}});
  ASSERT_TRUE(loaded.has_value()) << loaded.error().Text();
  ASSERT_EQ(loaded->measurements.size(), 1u);
  ASSERT_EQ(loaded->counters.size(), 1u);
}

}  // namespace
}  // namespace enumeration_files
