/*
 * Checks how YAML text becomes a Value: the kind a scalar takes, the effect of merge keys, the
 * result of an empty document and the inputs that must fail. ParseYAML is run on whole documents,
 * ResolvePlainScalar on single scalars that reach the same conversion without the parser.
 * Comparing with a Value checks the kind as well as the content, because the variant's equality
 * covers both.
 */
#include "components/config_loader/yaml_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace config_loader {
namespace {

TEST(YAMLReaderTest, PlainScalarsTakeTheirKindQuotedOnesStayText) {
  auto v = ParseYAML(R"(
plain_true: true
quoted_true: "true"
single_quoted: 'TRUE'
yes_word: yes
int: 8080
hex: 0x1F90
negative: -3
big: 18446744073709551615
huger: 99999999999999999999999
float: 1.5
empty:
tilde: ~
text: hello world
explicit_str: !!str 42
block: |
  12
)");
  ASSERT_TRUE(v.has_value()) << v.error().Text();
  const Value::Map& m = v->AsMap();
  EXPECT_EQ(m.at("plain_true"), Value(true));
  EXPECT_EQ(m.at("quoted_true"), Value("true"));
  EXPECT_EQ(m.at("single_quoted"), Value("TRUE"));
  EXPECT_EQ(m.at("yes_word"), Value("yes"));
  EXPECT_EQ(m.at("int"), Value(int64_t{8080}));
  EXPECT_EQ(m.at("hex"), Value(int64_t{8080}));
  EXPECT_EQ(m.at("negative"), Value(int64_t{-3}));
  // This is 2^64 - 1, above the signed maximum, so it stays unsigned; the next number exceeds 64
  // bits and becomes a float.
  EXPECT_EQ(m.at("big"), Value(uint64_t{18446744073709551615u}));
  EXPECT_TRUE(m.at("huger").IsFloat());
  EXPECT_EQ(m.at("float"), Value(1.5));
  EXPECT_TRUE(m.at("empty").IsNull());
  EXPECT_TRUE(m.at("tilde").IsNull());
  EXPECT_EQ(m.at("text"), Value("hello world"));
  EXPECT_EQ(m.at("explicit_str"), Value("42"));
  // A literal block is not a plain scalar, so 12 stays a text and keeps its line break.
  EXPECT_EQ(m.at("block"), Value("12\n"));
}

TEST(YAMLReaderTest, CoreSchemaSpellingsAndMergeKeys) {
  auto v = ParseYAML(R"(
defaults: &defaults {port: 0x1F90, send_timeout: 5s}
server:
  <<: *defaults
  send_timeout: 1s
octal_looking: 010
octal: 0o10
binary_looking: 0b10
bare_inf: inf
bare_nan: nan
infinity: infinity
dot_inf: -.inf
)");
  ASSERT_TRUE(v.has_value()) << v.error().Text();
  const Value::Map& m = v->AsMap();
  const Value::Map& server = m.at("server").AsMap();
  EXPECT_EQ(server.at("port"), Value(int64_t{8080}));
  // The server's own 1s wins over the 5s merged in from defaults.
  EXPECT_EQ(server.at("send_timeout"), Value("1s"));
  EXPECT_EQ(server.count("<<"), 0u);
  // A leading zero does not mean octal in the core schema: 010 is ten, while 0o10 is 8.
  EXPECT_EQ(m.at("octal_looking"), Value(int64_t{10}));
  EXPECT_EQ(m.at("octal"), Value(int64_t{8}));
  EXPECT_EQ(m.at("binary_looking"), Value("0b10"));
  EXPECT_EQ(m.at("bare_inf"), Value("inf"));
  EXPECT_EQ(m.at("bare_nan"), Value("nan"));
  EXPECT_EQ(m.at("infinity"), Value("infinity"));
  EXPECT_TRUE(std::isinf(m.at("dot_inf").AsFloat()));
}

TEST(YAMLReaderTest, EmptyDocumentIsAnEmptyMap) {
  for (const char* text : {"", "   \n", "# only a comment\n", "---\n"}) {
    auto v = ParseYAML(text);
    ASSERT_TRUE(v.has_value()) << text;
    EXPECT_EQ(*v, Value(Value::Map{}));
  }
}

TEST(YAMLReaderTest, MalformedInputIsAnError) {
  // Both nestings go far beyond kMaxDepth (200) and must end in an error, not in an exhausted
  // stack.
  std::string deep_maps;
  for (int i = 0; i < 5000; ++i) deep_maps += "{a: ";
  std::string deep_lists(100000, '[');
  // Each line from b to k lists ten aliases of the one before, so k would expand to 10^11 texts;
  // the bound on nodes has to stop that.
  std::string laughs = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char c = 'b'; c <= 'k'; ++c) {
    laughs += fmt::format("{}: &{} [*{p}, *{p}, *{p}, *{p}, *{p}, *{p}, *{p}, *{p}, *{p}, *{p}]\n",
                          c, c, fmt::arg("p", static_cast<char>(c - 1)));
  }
  const std::string cases[] = {
      "server: [unclosed",
      "a: b: c",
      "- just\n- a list\n",
      "just text",
      "key: value\nkey: again\n",
      "? [complex, key]\n: value\n",
      "\t- tab: indent",
      deep_maps,
      deep_lists,
      laughs,
      "a: &a [*a]\n",
      "a: *undefined\n",
  };
  for (const auto& text : cases) {
    auto v = ParseYAML(text);
    EXPECT_FALSE(v.has_value()) << text.substr(0, 60);
  }
}

TEST(YAMLReaderTest, ResolvesSpecialFloats) {
  EXPECT_TRUE(std::isinf(ResolvePlainScalar(".inf").AsFloat()));
  EXPECT_TRUE(std::isnan(ResolvePlainScalar(".NaN").AsFloat()));
  // Too large for a double, so NumberValue falls back to the text.
  EXPECT_EQ(ResolvePlainScalar("1e999"), Value("1e999"));
  EXPECT_EQ(ResolvePlainScalar("0o17"), Value(int64_t{15}));
  EXPECT_EQ(ResolvePlainScalar("1.2.3"), Value("1.2.3"));
}

TEST(YAMLReaderTest, LongDigitRunsResolveInOnePass) {
  // A run far beyond any number's range stays text; the check must not recurse per character.
  const std::string digits(200000, '7');
  EXPECT_EQ(ResolvePlainScalar(digits), Value(digits));
  EXPECT_EQ(ResolvePlainScalar("." + digits + "x"), Value("." + digits + "x"));
  auto v = ParseYAML("identifier: " + digits + "\n");
  ASSERT_TRUE(v.has_value()) << v.error().Text();
  EXPECT_EQ(v->AsMap().at("identifier"), Value(digits));
}

}  // namespace
}  // namespace config_loader
