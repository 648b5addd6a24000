/*
 * Pins down which spellings the schema takes as which kind, and the values and error texts of the
 * number readers. The kinds are tested through the YAML parser, so that quotes, tags and brackets
 * take effect; the readers get their text directly.
 */
#include "components/strict_yaml/scalar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "components/strict_yaml/parse.h"

namespace strict_yaml {
namespace {

// The text becomes the value of a one-entry mapping, so it is read as YAML source: "'12'" arrives
// as a quoted scalar, and "" leaves the value out.
ScalarKind KindOf(const std::string& text) {
  base::Result<Document> doc = Parse("v: " + text + "\n");
  EXPECT_TRUE(doc.has_value()) << text;
  return Resolve(doc->Root()->Value(0));
}

TEST(ScalarTest, CoreSchemaKinds) {
  // Near misses stand beside the accepted forms: "0b11", "1_000" and "-0x1" must stay text, and so
  // must "inf" without its leading dot.
  const std::pair<std::string, ScalarKind> cases[] = {
      {"~", ScalarKind::kNull},
      {"null", ScalarKind::kNull},
      {"", ScalarKind::kNull},
      {"true", ScalarKind::kBool},
      {"FALSE", ScalarKind::kBool},
      {"yes", ScalarKind::kText},
      {"12", ScalarKind::kInt},
      {"-12", ScalarKind::kInt},
      {"0x1F", ScalarKind::kInt},
      {"0o17", ScalarKind::kInt},
      {"0b11", ScalarKind::kText},
      {"1_000", ScalarKind::kText},
      {"-0x1", ScalarKind::kText},
      {"1.5", ScalarKind::kFloat},
      {".5e3", ScalarKind::kFloat},
      {"5.", ScalarKind::kFloat},
      {"+.inf", ScalarKind::kFloat},
      {"-.Inf", ScalarKind::kFloat},
      {".NaN", ScalarKind::kFloat},
      {"inf", ScalarKind::kText},
      {"nan", ScalarKind::kText},
      {"infinity", ScalarKind::kText},
      {"-inf", ScalarKind::kText},
      {".", ScalarKind::kText},
      {"1e", ScalarKind::kText},
      {"1.2.3", ScalarKind::kText},
      {"'12'", ScalarKind::kText},
      {"!!str 12", ScalarKind::kText},
      {"!!float 12", ScalarKind::kFloat},
      {"[1]", ScalarKind::kCollection},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(KindOf(text), want) << text;
}

TEST(ScalarTest, Numbers) {
  EXPECT_EQ(*ParseInt64("0x10"), 16);
  EXPECT_EQ(*ParseInt64("0o17"), 15);
  // A leading zero does not mean octal; that takes the 0o prefix.
  EXPECT_EQ(*ParseInt64("010"), 10);
  EXPECT_EQ(*ParseInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(ParseInt64("9223372036854775808").error().Text(),
            "parsing \"9223372036854775808\": value out of range");
  EXPECT_EQ(ParseInt64("abc").error().Text(), "parsing \"abc\": invalid syntax");
  // ParseInt covers the full unsigned range, twice what ParseInt64 lets through.
  EXPECT_EQ(ParseInt("0xFFFFFFFFFFFFFFFF")->magnitude, UINT64_MAX);
  EXPECT_EQ(*ParseFloat32("0x10"), 16.0f);
  EXPECT_EQ(*ParseFloat32("-2.5"), -2.5f);
  EXPECT_TRUE(std::isinf(*ParseFloat32("-.inf")));
  EXPECT_TRUE(std::isnan(*ParseFloat64(".nan")));
  // 1e39 exceeds the float range but not that of double, so the same text is read by ParseFloat64
  // below.
  EXPECT_EQ(ParseFloat32("1e39").error().Text(), "parsing \"1e39\": value out of range");
  EXPECT_EQ(ParseFloat32("inf").error().Text(), "parsing \"inf\": invalid syntax");
  EXPECT_EQ(*ParseFloat64("1e39"), 1e39);
  EXPECT_EQ(ParseFloat64("1e999").error().Text(), "parsing \"1e999\": value out of range");
  // One pass, however long the text.
  const std::string digits(200000, '9');
  // Nineteen nines still fit in 64 bits, so the digit loop gives up at the twentieth.
  EXPECT_EQ(ParseInt64(digits).error().Text(), "parsing \"" + digits + "\": value out of range");
  EXPECT_TRUE(IsFloatSyntax(digits + ".5"));
  EXPECT_FALSE(IsFloatSyntax(digits + "x"));
}

}  // namespace
}  // namespace strict_yaml
