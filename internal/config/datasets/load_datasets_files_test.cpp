/*
 * Exercises loading and decoding from configured paths down to single scalars. Some tests read
 * files below testdata, relative to the working directory, while the decoding tests pass YAML text
 * directly. Most of the value lies in the exact error texts: they include line and column, so they
 * fix the positions that the YAML reader reports as well as the decoder's own wording.
 */
#include "internal/config/datasets/load_datasets_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "components/base/testing/temporary_directory.h"

namespace datasets {
namespace {

TEST(LoadDatasetsFilesTest, LoadsEveryModelWithOptionalFieldsKeptApart) {
  auto files = LoadDatasetsFiles({{.filepath = "testdata/model_a.yml", .pelkan_model = "A"},
                                  {.filepath = "testdata/model_b.yml", .pelkan_model = "B"}});
  ASSERT_TRUE(files.has_value()) << files.error().Text();
  ASSERT_EQ(files->size(), 2u);

  const DatasetFile& a = files->at("A");
  EXPECT_EQ(a.version, "1.2");
  // Only the first document counts.
  ASSERT_EQ(a.datasets.size(), 2u);
  // The dataset has to exist with no items; at() would throw if the decoder had dropped the key.
  EXPECT_TRUE(a.datasets.at("SET_EMPTY").empty());
  const std::vector<DatasetItem>& items = a.datasets.at("SET_A");
  ASSERT_EQ(items.size(), 2u);
  const DatasetItem& door = items[0];
  EXPECT_EQ(door.name, "door_open");
  EXPECT_EQ(door.type, "BOOLEAN");
  EXPECT_EQ(door.bit_offset, 3);
  // An optional equals a plain value only when it holds one, so these comparisons also prove
  // presence. The 0 on the next line is therefore a validity bit that was given, not a missing
  // one.
  EXPECT_EQ(door.valid_byte_offset, 1);
  EXPECT_EQ(door.valid_bit_offset, 0);
  EXPECT_EQ(door.conversion_factor, "");
  EXPECT_FALSE(door.min_value || door.max_value || door.offset);
  const DatasetItem& temperature = items[1];
  // The expression is kept as text; decoding neither evaluates nor checks it.
  EXPECT_EQ(temperature.conversion_factor, "(-40 - 10) / 127");
  EXPECT_EQ(temperature.min_value, -40.0f);
  EXPECT_EQ(temperature.max_value, 100.0f);
  EXPECT_EQ(temperature.offset, -40.0f);
  EXPECT_EQ(temperature.decimal_places, 1);
  EXPECT_FALSE(temperature.valid_byte_offset || temperature.valid_bit_offset);

  // An offset of 0 is present, not absent.
  EXPECT_EQ(files->at("B").datasets.at("SET_B")[0].offset, 0.0f);
  // Loading does not validate, so the test does it separately; false means that no item failed.
  EXPECT_FALSE(Validate(a.datasets));
}

// Three entries give two keys, "X" and "". Version "7" under "X" shows that the second file
// replaced the first, whose version is "1.2".
TEST(LoadDatasetsFilesTest, LaterEntryOfSameModelWinsAndEmptyModelNameIsKept) {
  auto files = LoadDatasetsFiles({{.filepath = "testdata/model_a.yml", .pelkan_model = "X"},
                                  {.filepath = "testdata/model_b.yml", .pelkan_model = "X"},
                                  {.filepath = "testdata/model_b.yml", .pelkan_model = ""}});
  ASSERT_TRUE(files.has_value()) << files.error().Text();
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ(files->at("X").version, "7");
  EXPECT_EQ(files->at("").version, "7");

  // An empty configuration is a success with an empty map, not an error.
  auto none = LoadDatasetsFiles({});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

// The first file loads without trouble, yet the result holds only the error of the second and
// nothing of model A.
TEST(LoadDatasetsFilesTest, FirstUnreadableFileFailsTheWholeLoad) {
  auto files = LoadDatasetsFiles({{.filepath = "testdata/model_a.yml", .pelkan_model = "A"},
                                  {.filepath = "testdata/missing.yml", .pelkan_model = "M"}});
  ASSERT_FALSE(files.has_value());
  EXPECT_EQ(files.error().Text(), "open testdata/missing.yml: No such file or directory");

  // A directory gets a message of its own, different from the one for devices in
  // OnlyRegularFilesAreRead.
  auto directory = LoadDatasetsFile("testdata");
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error().Text(), "read testdata: Is a directory");

  base::testing::TemporaryDirectory dir("datasets_empty_test");
  // Opening and closing the stream leaves a file of zero bytes. Reading it succeeds, and the error
  // comes from the decoder, which finds no document.
  std::ofstream(dir / "empty.yml").close();
  auto empty_file = LoadDatasetsFile((dir / "empty.yml").string());
  ASSERT_FALSE(empty_file.has_value());
  EXPECT_EQ(empty_file.error().Text(), "end of input: no YAML document found");
}

// All of these hold a document, even if its root is null, so they decode without error. A
// "datasets" key without a value counts as no datasets.
TEST(DecodeDatasetFileTest, DocumentsWithoutDatasets) {
  for (std::string_view text : {"version: 1\n", "---\n", "~\n", "version: 1\ndatasets:\n"}) {
    auto file = DecodeDatasetFile(text);
    ASSERT_TRUE(file.has_value()) << text << ": " << file.error().Text();
    EXPECT_TRUE(file->datasets.empty()) << text;
  }
}

TEST(DecodeDatasetFileTest, MalformedDocumentsGiveErrors) {
  struct Case {
    std::string text;
    std::string want;
  };
  // 5000 nested sequences go far beyond the depth limit of 100, so the text must be refused before
  // recursion gets that deep.
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  // One anchored list of 1000 items is named by 250 aliases. Each item is a mapping with two keys
  // and two values, so 5 nodes, and 251 lists of 5000 nodes come to about 1,255,000, above the
  // limit of 1,000,000 although the text itself is small.
  std::string aliases = "datasets:\n  A: &items\n";
  for (int i = 0; i < 1000; ++i) aliases += "    - {name: n, type: BOOLEAN}\n";
  for (int i = 0; i < 250; ++i) aliases += fmt::format("  B{}: *items\n", i);
  // Lines and columns count from 1 and point at the offending value, not its key: in "datasets:
  // [1, 2]" the sequence starts at column 11. Duplicate keys are reported by line only.
  const Case cases[] = {
      {"", "end of input: no YAML document found"},
      {"# only a comment\n", "end of input: no YAML document found"},
      {"- a\n- b\n", "line 1, column 1: cannot read a sequence as a datasets file"},
      {"just text\n", "line 1, column 1: cannot read a scalar as a datasets file"},
      {"datasets: [1, 2]\n", "line 1, column 11: cannot read a sequence as datasets"},
      {"datasets:\n  A: text\n",
       "line 2, column 6: cannot read a scalar as the items of dataset \"A\""},
      {"datasets:\n  A: [7]\n", "line 2, column 7: cannot read a scalar as a dataset item"},
      {"datasets:\n  A:\n    - byte_offset: abc\n",
       "line 3, column 20: cannot read a signed 64-bit integer for key \"byte_offset\": "
       "parsing \"abc\": invalid syntax"},
      {"datasets:\n  A:\n    - byte_offset: \"5\"\n",
       "line 3, column 20: cannot read a text as a signed 64-bit integer for key \"byte_offset\""},
      {"datasets:\n  A:\n    - bit_offset: 99999999999999999999\n",
       "line 3, column 19: cannot read a signed 64-bit integer for key \"bit_offset\": "
       "parsing \"99999999999999999999\": value out of range"},
      {"datasets:\n  A:\n    - max_value: 1e39\n",
       "line 3, column 18: cannot read a 32-bit float for key \"max_value\": "
       "parsing \"1e39\": value out of range"},
      {"datasets:\n  A:\n    - offset: [1]\n",
       "line 3, column 15: cannot read a sequence as a 32-bit float for key \"offset\""},
      {"datasets:\n  A:\n    - name: {a: b}\n",
       "line 3, column 13: cannot read a mapping as text for key \"name\""},
      {"version: 1\nversion: 2\n", "line 2: mapping key \"version\" already defined at line 1"},
      {"datasets:\n  A: []\n  A: []\n", "line 3: mapping key \"A\" already defined at line 2"},
      {"datasets:\n  A:\n    - name: a\n      name: b\n",
       "line 4: mapping key \"name\" already defined at line 3"},
      {"datasets: {a: [}\n", "line 1, column 16: illegal flow end"},
      {"datasets:\n  A: &items [*items]\n",
       "line 2, column 14: an alias cannot name a node that contains it"},
      {"datasets:\n  A:\n    - max_value: inf\n",
       "line 3, column 18: cannot read a 32-bit float for key \"max_value\": "
       "parsing \"inf\": invalid syntax"},
      {"datasets:\n  A:\n    - byte_offset: 0b1\n",
       "line 3, column 20: cannot read a signed 64-bit integer for key \"byte_offset\": "
       "parsing \"0b1\": invalid syntax"},
      {deep, ""},  // the reader's own message
      {aliases, "the document holds more than 1000000 nodes (excessive aliasing?)"},
  };
  for (const Case& c : cases) {
    auto file = DecodeDatasetFile(c.text);
    // Only the first 60 characters are printed, because the generated inputs run to thousands.
    ASSERT_FALSE(file.has_value()) << c.text.substr(0, 60);
    // An empty want accepts any error that has a text, which leaves the wording of the depth error
    // open.
    if (c.want.empty()) {
      EXPECT_FALSE(file.error().Text().empty());
    } else {
      EXPECT_EQ(file.error().Text(), c.want) << c.text.substr(0, 60);
    }
  }
}

// Infinity needs the leading dot, as the refused "inf" in the table above shows. A decimal_places
// of -1 decodes because no range is checked here, and the unquoted 12 stays text since name is
// read as text.
TEST(DecodeDatasetFileTest, YamlNumberSpellings) {
  auto file = DecodeDatasetFile(
      "datasets:\n  A:\n    - {max_value: .inf, min_value: -.inf, offset: +12.5, "
      "byte_offset: +3, decimal_places: -1, name: 12}\n");
  ASSERT_TRUE(file.has_value()) << file.error().Text();
  const DatasetItem& item = file->datasets.at("A")[0];
  EXPECT_TRUE(std::isinf(*item.max_value) && *item.max_value > 0);
  EXPECT_TRUE(std::isinf(*item.min_value) && *item.min_value < 0);
  // 12.5 has an exact binary form, so comparing for equality is sound.
  EXPECT_EQ(item.offset, 12.5f);
  EXPECT_EQ(item.byte_offset, 3);
  EXPECT_EQ(item.decimal_places, -1);
  EXPECT_EQ(item.name, "12");
}

// The item member "<<" brings in the keys of the anchored mapping. The anchor sits under a
// top-level key that the decoder skips, so "common" does not turn into a dataset.
TEST(DecodeDatasetFileTest, CoreSchemaIntegersAndMergeKeys) {
  auto file = DecodeDatasetFile(
      "common: &common {type: UNSIGNED8, conversion_factor: (500 - 0) / 255, decimal_places: 2}\n"
      "datasets:\n  A:\n"
      "    - {<<: *common, name: a, byte_offset: 0x1, valid_byte_offset: 0o10, max_value: 0x10}\n"
      "    - {<<: *common, name: b, byte_offset: 010, decimal_places: -1}\n");
  ASSERT_TRUE(file.has_value()) << file.error().Text();
  const std::vector<DatasetItem>& items = file->datasets.at("A");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].type, "UNSIGNED8");
  EXPECT_EQ(items[0].conversion_factor, "(500 - 0) / 255");
  EXPECT_EQ(items[0].byte_offset, 1);
  // The prefix 0o marks octal, so 0o10 is 8.
  EXPECT_EQ(items[0].valid_byte_offset, 8);
  // A hexadecimal integer is also accepted where a float is expected: 0x10 is 16.
  EXPECT_EQ(items[0].max_value, 16.0f);
  EXPECT_EQ(items[0].decimal_places, 2);
  EXPECT_EQ(items[1].byte_offset, 10);  // YAML 1.2: a leading 0 is no octal prefix
  // The item's own key wins over the merged one, which would have given 2.
  EXPECT_EQ(items[1].decimal_places, -1);
}

// Reading /dev/zero would never reach an end, and /dev/null would look like an empty file. Both
// are refused for what they are, so the error names the file kind and not a missing document.
TEST(LoadDatasetsFilesTest, OnlyRegularFilesAreRead) {
  for (const char* path : {"/dev/zero", "/dev/null"}) {
    auto file = LoadDatasetsFile(path);
    ASSERT_FALSE(file.has_value()) << path;
    EXPECT_EQ(file.error().Text(), fmt::format("read {}: not a regular file", path));
  }
}

}  // namespace
}  // namespace datasets
