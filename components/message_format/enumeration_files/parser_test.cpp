/*
 * Tests Parse and Validate on sample files and on short texts written in the tests. Parse is
 * checked for the values it produces, including metadata of mixed types, and for the exact message
 * and position of its rejections. Validate is checked separately on structures filled by hand, so
 * its order of checks does not depend on parsing. The expected positions count lines and columns
 * from 1, so a change to a test text, even to its indentation, can change the expected message.
 */
#include "components/message_format/enumeration_files/parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "components/dynamic/format.h"

namespace enumeration_files {
namespace {

// Wraps the text in a stream, since Parse reads from a stream. The stream may end with this
// function because the result holds no reference to it.
base::Result<EnumerationV1> ParseText(const std::string& text) {
  std::istringstream input(text);
  return Parse(input);
}

TEST(ParseTest, ReadsEveryPartOfAFile) {
  std::ifstream input("testdata/full.yml");
  base::Result<EnumerationV1> parsed = Parse(input);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().Text();
  const EnumerationV1& e = *parsed;
  EXPECT_EQ(e.version, "1.0.0");
  EXPECT_EQ(e.header.identifier, "full_example");
  EXPECT_EQ(e.header.rollingstock, "4711");
  EXPECT_EQ(e.header.version, "2");
  // The formatted text checks the order and nesting of the whole metadata at once. The value
  // 18446744073709551615 is the largest unsigned 64-bit number and must not turn into a float.
  EXPECT_EQ(dynamic::Format(dynamic::Value(e.metadata)),
            "map[owner:diagnostics nested:map[list:[1 -2 18446744073709551615 1.5 +Inf quoted 5 "
            "true <nil> text]]]");
  // Formatting hides the type of a number, so the 1 at the start of the list is checked on its
  // own. The path leads from the second metadata entry to its first entry, a list, and to that
  // list's first element.
  EXPECT_EQ(dynamic::TypeName(
                e.metadata[1].second.Get<dynamic::Map>()->at(0).second.Get<dynamic::List>()->at(0)),
            "int64");
  ASSERT_EQ(e.fields.size(), 4u);
  EXPECT_EQ(e.fields[0].name, "speed");
  EXPECT_EQ(e.fields[0].type, "float");
  EXPECT_EQ(e.fields[0].description, "speed in km/h");
  EXPECT_EQ(dynamic::Format(dynamic::Value(e.fields[0].metadata)), "map[unit:km/h]");
  ASSERT_EQ(e.fields[1].Enum.size(), 2u);
  EXPECT_EQ(e.fields[1].Enum[1].name, "on");
  EXPECT_EQ(e.fields[1].Enum[1].value, 1);
  ASSERT_EQ(e.fields[2].fields.size(), 2u);
  EXPECT_EQ(e.fields[2].fields[1].type, "antivalent");
  // A field without a name is accepted: neither Parse nor Validate asks for one.
  EXPECT_EQ(e.fields[3].name, "");
  EXPECT_EQ(e.fields[3].type, "int16");
  // An error value converts to true when it holds a failure, so false means that the file is
  // valid.
  EXPECT_FALSE(Validate(e));
}

// The "fields" key is optional: without it the list stays empty and validation still succeeds.
TEST(ParseTest, DocumentWithoutFieldsHasNone) {
  std::ifstream input("testdata/header_only.yml");
  base::Result<EnumerationV1> parsed = Parse(input);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().Text();
  EXPECT_TRUE(parsed->fields.empty());
  EXPECT_FALSE(Validate(*parsed));
}

TEST(ParseTest, StrictRejections) {
  struct Case {
    std::string text;
    std::string want;  // after "unmarshalling error: "; empty: any message
  };
  // Builds a small text that stands for a very large document. The list has 1001 elements and 150
  // aliases name it, so more than 150,000 nodes are reached, above the limit of 100,000, although
  // the text is only a few kilobytes long.
  std::string aliases = "metadata:\n  a: &list [";
  for (int i = 0; i < 1000; ++i) aliases += "x, ";
  aliases += "x]\n";
  for (int i = 0; i < 150; ++i) aliases += fmt::format("  b{}: *list\n", i);
  // Unknown keys are reported at the key, and values of a wrong kind at the value: in "fields:
  // {name: a}" the mapping starts in column 9. Repeated keys are found earlier, while the YAML is
  // parsed, and name both lines without a column. The 3000 nested sequences go beyond the depth
  // limit of 100. The two aliases that name a node around them must be refused, since a recursive
  // walk over such a node would not end.
  const Case cases[] = {
      {"", "end of input: no YAML document found"},
      {"# nothing\n", "end of input: no YAML document found"},
      {"version: 1.0.0\nunit: x\n", "line 2, column 1: unknown key \"unit\" in enumeration"},
      {"header:\n  identifier: a\n  owner: b\n",
       "line 3, column 3: unknown key \"owner\" in header"},
      {"fields:\n  - name: a\n    type: int\n    unit: km/h\n",
       "line 4, column 5: unknown key \"unit\" in field"},
      {"fields:\n  - type: booleans\n    fields:\n      - {type: boolean, bit: 1}\n",
       "line 4, column 25: unknown key \"bit\" in field"},
      {"fields:\n  - type: enum\n    enum:\n      - {name: a, value: 1, label: b}\n",
       "line 4, column 29: unknown key \"label\" in enum value"},
      {"version: 1.0.0\nversion: 1.0.0\n",
       "line 2: mapping key \"version\" already defined at line 1"},
      {"header:\n  identifier: a\n  identifier: b\n",
       "line 3: mapping key \"identifier\" already defined at line 2"},
      {"fields:\n  - name: a\n    name: b\n",
       "line 3: mapping key \"name\" already defined at line 2"},
      {"metadata:\n  deep:\n    k: 1\n    k: 2\n",
       "line 4: mapping key \"k\" already defined at line 3"},
      {"fields: {name: a}\n",
       "line 1, column 9: cannot read a mapping as a sequence for key \"fields\""},
      {"header: [a]\n", "line 1, column 9: cannot read a sequence as header"},
      {"version: [1]\n",
       "line 1, column 10: cannot read a sequence as a scalar for key \"version\""},
      {"metadata: text\n",
       "line 1, column 11: cannot read a scalar as a mapping for key \"metadata\""},
      {"fields:\n  - type: enum\n    enum:\n      - {value: abc}\n",
       "line 4, column 17: cannot read an integer for key \"value\": parsing \"abc\": invalid "
       "syntax"},
      {"fields:\n  - type: enum\n    enum:\n      - {value: \"5\"}\n",
       "line 4, column 17: cannot read the text \"5\" as an integer for key \"value\""},
      {"fields:\n  - type: enum\n    enum:\n      - {value: 99999999999999999999}\n",
       "line 4, column 17: cannot read an integer for key \"value\": parsing "
       "\"99999999999999999999\": value out of range"},
      {"fields:\n  - 7\n", "line 2, column 5: cannot read a scalar as field"},
      {"- a\n", "line 1, column 1: cannot read a sequence as enumeration"},
      {"{[a]: b}\n", "line 1, column 2: a sequence cannot be a mapping key"},
      {"fields: [\n", ""},
      {std::string(3000, '[') + std::string(3000, ']'), ""},
      {aliases, "the document holds more than 100000 nodes (excessive aliasing?)"},
      {"fields: &f\n  - fields: *f\n",
       "line 2, column 13: an alias cannot name a node that contains it"},
      {"metadata: &m {k: *m}\n", "line 1, column 18: an alias cannot name a node that contains it"},
      {"fields:\n  - type: enum\n    enum:\n      - {value: 0b1}\n",
       "line 4, column 17: cannot read an integer for key \"value\": parsing \"0b1\": invalid "
       "syntax"},
  };
  for (const Case& c : cases) {
    base::Result<EnumerationV1> parsed = ParseText(c.text);
    // An assertion is needed here because the next line reads the error, which exists only after a
    // failure. The text is cut to 80 characters to keep the long generated cases out of the
    // output.
    ASSERT_FALSE(parsed.has_value()) << c.text.substr(0, 80);
    const std::string& text = parsed.error().Text();
    EXPECT_TRUE(text.starts_with("unmarshalling error: ")) << text;
    // Cases with an empty expectation check only the prefix and leave the wording after it open.
    if (!c.want.empty()) {
      EXPECT_EQ(text, "unmarshalling error: " + c.want) << c.text.substr(0, 80);
    }
  }
}

// The anchor sits in the metadata and is merged into the first field, which takes over type and
// description and adds its own name. The merge key itself must not be reported as an unknown key
// of the field.
TEST(ParseTest, CoreSchemaIntegersAndMergeKeys) {
  base::Result<EnumerationV1> parsed = ParseText(
      "version: 1.0.0\n"
      "metadata: {flags: &flags {type: boolean, description: shared}, inf: inf, big: .inf}\n"
      "fields:\n"
      "  - {<<: *flags, name: a}\n"
      "  - name: e\n"
      "    type: enum\n"
      "    enum: [{name: x, value: 0x10}, {name: y, value: 0o17}, {name: z, value: -3}]\n");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().Text();
  ASSERT_EQ(parsed->fields.size(), 2u);
  EXPECT_EQ(parsed->fields[0].name, "a");
  EXPECT_EQ(parsed->fields[0].type, "boolean");
  EXPECT_EQ(parsed->fields[0].description, "shared");
  ASSERT_EQ(parsed->fields[1].Enum.size(), 3u);
  // Hexadecimal 0x10 is 16, and octal 0o17 is 1 * 8 + 7 = 15.
  EXPECT_EQ(parsed->fields[1].Enum[0].value, 16);
  EXPECT_EQ(parsed->fields[1].Enum[1].value, 15);
  EXPECT_EQ(parsed->fields[1].Enum[2].value, -3);
  const dynamic::Map& metadata = parsed->metadata;
  ASSERT_EQ(metadata.size(), 3u);
  EXPECT_EQ(metadata[1].second, dynamic::Value(std::string("inf")));  // plain inf is text
  // With its leading dot, .inf is a float; Get gives a null pointer when the value has another
  // type.
  EXPECT_TRUE(metadata[2].second.Get<double>() != nullptr);
}

TEST(ParseTest, OnlyTheFirstDocumentIsRead) {
  base::Result<EnumerationV1> parsed =
      ParseText("version: 1.0.0\n---\nversion: 2.0.0\nunknown: key\n");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().Text();
  EXPECT_EQ(parsed->version, "1.0.0");
}

// Several cases have more than one problem, so the message shows which check comes first. With an
// empty version and an empty header the version is reported; with a correct version and an empty
// header it is the identifier.
TEST(ValidateTest, FirstFailureWins) {
  struct Case {
    std::string version;
    Header header;
    std::string want;
  };
  const Header full{.identifier = "id", .rollingstock = "rs", .version = "v"};
  const Case cases[] = {
      {"1.0.0", full, ""},
      {"1.0", full, "validation failure, only version 1.0.0 is supported"},
      {"1.0.1", full, "validation failure, only version 1.0.0 is supported"},
      {"", {}, "validation failure, only version 1.0.0 is supported"},
      {"1.0.0",
       {.identifier = "", .rollingstock = "", .version = ""},
       "validation failure, identifier missing"},
      {"1.0.0",
       {.identifier = "id", .rollingstock = "", .version = ""},
       "validation failure, rollingstock missing"},
      {"1.0.0",
       {.identifier = "id", .rollingstock = "rs", .version = ""},
       "validation failure, version metadata missing"},
  };
  for (const Case& c : cases) {
    EnumerationV1 e;
    e.version = c.version;
    e.header = c.header;
    EXPECT_EQ(Validate(e).Text(), c.want) << c.version;
  }
}

}  // namespace
}  // namespace enumeration_files
