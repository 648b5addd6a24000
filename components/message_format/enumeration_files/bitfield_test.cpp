/*
 * Tests CalculateBitfield with fields and lookups built in memory. The two helpers work as a pair:
 * one names the sub-fields s0, s1 and so on, and the other reads the index back out of the name,
 * so the naming has to change in both. Inside this unnamed namespace, Bitfield means the helper
 * function, which hides the struct of the same name.
 */
#include "components/message_format/enumeration_files/bitfield.h"

#include <gtest/gtest.h>

#include <map>

#include "components/dynamic/format.h"
#include "components/dynamic/parse.h"

namespace enumeration_files {
namespace {

using dynamic::Value;

// Bitfield builds a bitfield of the type whose sub-fields s0, s1, ... have the given type.
Field Bitfield(const std::string& type, size_t count, const std::string& subfield_type) {
  Field field{.name = "bits", .type = type};
  for (size_t i = 0; i < count; ++i) {
    field.fields.push_back(Field{.name = "s" + std::to_string(i), .type = subfield_type});
  }
  return field;
}

// Lookup offers the values as s0, s1, ...; a null entry is a name without a value.
RetrieveValue Lookup(std::vector<Value> values, std::vector<std::string>* asked = nullptr) {
  // The closure owns the values, so a temporary list may be passed in. It only points to asked,
  // which has to outlive the calls.
  return [values = std::move(values),
          asked](std::string_view name) -> base::Result<std::optional<dynamic::Value>> {
    // The name is noted before the value is checked, so a name without a value is recorded too.
    if (asked != nullptr) asked->emplace_back(name);
    // Dropping the first letter turns "s2" into 2; std::stoul throws if no digits follow.
    size_t index = std::stoul(std::string(name.substr(1)));
    // An index past the end counts as absent, just like a null entry.
    if (index >= values.size() || values[index].IsNull()) return std::nullopt;
    return values[index];
  };
}

TEST(CalculateBitfieldTest, PacksSubfieldsFirstIntoMostSignificantPosition) {
  struct Case {
    std::string what;
    std::string type;
    std::vector<Value> values;
    Value want;
  };
  const Value t(true), f(false);
  // The antivalents 1, 2, 3, 0 give the pairs 01 10 11 00, which is 64 + 32 + 8 + 4 = 108. Two
  // true booleans fill bits 7 and 6 and give 192, since places are counted from the top. The value
  // 5 is 0b101 and keeps only 01, so the first pair gives 64.
  const Case cases[] = {
      {"all eight true", "booleans", {t, t, t, t, t, t, t, t}, Value(uint8_t{255})},
      {"only the first true", "booleans", {t, f, f, f, f, f, f, f}, Value(uint8_t{128})},
      {"only the last true", "booleans", {f, f, f, f, f, f, f, t}, Value(uint8_t{1})},
      {"fewer sub-fields leave low bits 0", "booleans", {t, t}, Value(uint8_t{0b11000000})},
      {"boolean texts",
       "booleans",
       {Value("true"), Value("F"), Value("1")},
       Value(uint8_t{0b10100000})},
      {"antivalents 1 2 3 0",
       "antivalents",
       {Value(uint8_t{1}), Value(uint8_t{2}), Value(uint8_t{3}), Value(uint8_t{0})},
       Value(uint8_t{108})},
      {"only two low bits count", "antivalents", {Value(uint8_t{5})}, Value(uint8_t{0b01000000})},
      {"antivalent texts",
       "antivalents",
       {Value("2"), Value("true"), Value("+3")},
       Value(uint8_t{0b10001100})},
      {"antivalent truth value sets one bit",
       "antivalents",
       {f, t, f, t},
       Value(uint8_t{0b00000101})},
      {"no sub-fields", "booleans", {}, Value(uint8_t{0})},
      {"no sub-fields antivalents", "antivalents", {}, Value(uint8_t{0})},
  };
  for (const Case& c : cases) {
    // Deriving the sub-field type from the field type lets each case pass the type check, so only
    // the packing is tested.
    const std::string subfield_type = c.type == "booleans" ? "boolean" : "antivalent";
    base::Result<Value> got =
        CalculateBitfield(Bitfield(c.type, c.values.size(), subfield_type), Lookup(c.values));
    // The assertion has to stop the test here, because the next line dereferences the result.
    ASSERT_TRUE(got.has_value()) << c.what << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.what << ": got " << dynamic::Format(*got);
  }
}

TEST(CalculateBitfieldTest, AbsentSubfieldValueMakesTheWholeBitfieldNull) {
  std::vector<std::string> asked;
  base::Result<Value> got =
      CalculateBitfield(Bitfield("booleans", 4, "boolean"),
                        Lookup({Value(true), Value(), Value(true), Value(true)}, &asked));
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  EXPECT_TRUE(got->IsNull());
  // s2 and s3 have values, yet must not be asked for: the null at s1 ends the lookups.
  EXPECT_EQ(asked, (std::vector<std::string>{"s0", "s1"}));
}

TEST(CalculateBitfieldTest, Failures) {
  struct Case {
    std::string what;
    Field field;
    std::vector<Value> values;
    std::string want;
  };
  Field mixed = Bitfield("antivalents", 2, "antivalent");
  // Only the second sub-field is wrong, so the first is packed before the error arises and the
  // partial byte must not come back as a result.
  mixed.fields[1].type = "boolean";
  // Nine and five sub-fields are each one more than fits. The texts fail at different steps: "-1"
  // parses but is negative, "200" exceeds int8_t, and "on" is neither a truth word nor a number.
  const Case cases[] = {
      {"nine booleans", Bitfield("booleans", 9, "boolean"), std::vector<Value>(9, Value(true)),
       "too many fields; booleans field with length 9 will not fit in uint8"},
      {"five antivalents", Bitfield("antivalents", 5, "antivalent"),
       std::vector<Value>(5, Value(uint8_t{1})),
       "too many fields; antivalents field with length 5 will not fit in uint8"},
      {"not a bitfield",
       Bitfield("ubyte", 1, "boolean"),
       {Value(true)},
       "only booleans or antivalents can be compressed to a bitfield, not ubyte"},
      {"boolean sub-field in antivalents",
       mixed,
       {Value(uint8_t{1}), Value(true)},
       "antivalents can only contain antivalent type fields, not boolean type fields"},
      {"antivalent sub-field in booleans",
       Bitfield("booleans", 1, "antivalent"),
       {Value(true)},
       "booleans can only contain boolean type fields, not antivalent type fields"},
      {"negative text",
       Bitfield("antivalents", 1, "antivalent"),
       {Value("-1")},
       "value -1 is out of range for uint8"},
      {"text beyond int8",
       Bitfield("antivalents", 1, "antivalent"),
       {Value("200")},
       "error parsing type for 's0': parsing \"200\": value out of range"},
      {"word",
       Bitfield("antivalents", 1, "antivalent"),
       {Value("on")},
       "error parsing type for 's0': parsing \"on\": invalid syntax"},
      {"wrong kind",
       Bitfield("antivalents", 1, "antivalent"),
       {Value(uint16_t{1})},
       "there currently exists no function to parse this type"},
  };
  for (const Case& c : cases) {
    base::Result<Value> got = CalculateBitfield(c.field, Lookup(c.values));
    // A result that unexpectedly succeeds is printed, and the test stops before it reads an error
    // that is not there.
    ASSERT_FALSE(got.has_value()) << c.what << ": got " << dynamic::Format(*got);
    EXPECT_EQ(got.error().Text(), c.want) << c.what;
  }
  base::Result<Value> range =
      CalculateBitfield(Bitfield("antivalents", 1, "antivalent"), Lookup({Value("200")}));
  // The message alone would not show this: the range error must still be found as a cause beneath
  // the added text, so callers can test for it without comparing strings.
  EXPECT_TRUE(base::Is(range.error(), dynamic::ErrRange));
}

TEST(CalculateBitfieldTest, LookupErrorIsWrapped) {
  // Static storage lets the lambda below use the sentinel without capturing it.
  static constexpr base::Sentinel kLookupFailed{"lookup failed"};
  RetrieveValue failing = [](std::string_view) -> base::Result<std::optional<Value>> {
    return base::Fail(kLookupFailed);
  };
  base::Result<Value> got = CalculateBitfield(Bitfield("booleans", 1, "boolean"), failing);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Text(), "error retrieving value for s0: lookup failed");
  // Wrapping adds the sub-field's name to the text but must keep the original cause detectable.
  EXPECT_TRUE(base::Is(got.error(), kLookupFailed));
}

}  // namespace
}  // namespace enumeration_files
