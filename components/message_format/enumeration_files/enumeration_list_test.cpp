/*
 * Checks MakeEnumerationList from end to end: a definition and a lookup of named values go in, and
 * a list of typed values with one joined error comes out. The tests build the definition with the
 * shared Enumeration helper and wrap a map in Lookup. They then compare the list by position and
 * the error by its exact text, so a change of wording or of field order fails here.
 * CountEnumeratedValues is tested on such a list and on its own.
 */
#include "components/message_format/enumeration_files/enumeration_list.h"

#include <gtest/gtest.h>

#include <map>

#include "components/dynamic/format.h"
#include "components/dynamic/parse.h"
#include "components/message_format/enumeration_files/testing/enumeration.h"

namespace enumeration_files {
namespace {

using dynamic::Value;

// The map is moved into the returned closure, which therefore owns its values and can outlive the
// braced list at the call. An unknown name gives a success without a value, not an error, while an
// entry holding a null Value is returned as found.
RetrieveValue Lookup(std::map<std::string, Value, std::less<>> values) {
  return [values = std::move(values)](std::string_view name) -> base::Result<std::optional<Value>> {
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

// Mixes fields that succeed, stay null and fail in one definition, to show that a failure neither
// stops the later fields nor shifts their positions.
TEST(MakeEnumerationListTest, OneValuePerFieldAndEveryFieldErrorJoined) {
  Field states{.name = "states", .type = "booleans"};
  states.fields = {Field{.name = "door", .type = "boolean"},
                   Field{.name = "brake", .type = "boolean"}};
  // Nine sub-fields are one more than the eight bits of a booleans byte, so this field fails on
  // its definition although "door" has a value.
  Field nine{.name = "nine", .type = "booleans"};
  nine.fields.assign(9, Field{.name = "door", .type = "boolean"});
  EnumerationV1 e = Enumeration("e", {
                                         Field{.name = "speed", .type = "float"},
                                         Field{.name = "unknown_name", .type = "int"},
                                         Field{.name = "speed", .type = "null"},
                                         Field{.name = "mode", .type = "enum"},
                                         Field{.name = "mode_text", .type = "enum"},
                                         Field{.name = "count", .type = "int16"},
                                         states,
                                         Field{.name = "raw", .type = "int"},
                                         Field{.name = "wrong_kind", .type = "long"},
                                         Field{.name = "big_mode", .type = "enum"},
                                         nine,
                                         Field{.name = "timestamp", .type = "timestamp"},
                                         Field{.name = "null_value", .type = "string"},
                                     });
  // "speed" serves two fields: the float one parses the text "12.50", the "null" one ignores it.
  // "unknown_name" is left out, whereas "null_value" is present but null.
  EnumerationList list =
      MakeEnumerationList(e, Lookup({{"speed", Value("12.50")},
                                     {"mode", Value(uint8_t{7})},
                                     {"mode_text", Value("7")},
                                     {"count", Value(int16_t{1})},
                                     {"door", Value(true)},
                                     {"brake", Value(false)},
                                     {"raw", Value(uint8_t{5})},
                                     {"wrong_kind", Value(1.5)},
                                     {"big_mode", Value("300")},
                                     {"timestamp", Value(uint64_t{1700000000000})},
                                     {"null_value", Value()}}));
  ASSERT_EQ(list.values.size(), e.fields.size());
  EXPECT_EQ(list.values[0], Value(12.5f));
  // A name the lookup does not find gives null and adds no line to the error.
  EXPECT_TRUE(list.values[1].IsNull());
  EXPECT_TRUE(list.values[2].IsNull());
  EXPECT_EQ(list.values[3], Value(uint8_t{7}));
  EXPECT_EQ(list.values[4], Value(uint8_t{7}));
  EXPECT_TRUE(list.values[5].IsNull());
  // The first sub-field takes the highest bit: door true sets bit 7, brake false leaves bit 6
  // clear, and the six unused bits stay zero, giving 128.
  EXPECT_EQ(list.values[6], Value(uint8_t{0b10000000}));
  EXPECT_TRUE(list.values[7].IsNull());
  EXPECT_TRUE(list.values[8].IsNull());
  EXPECT_TRUE(list.values[9].IsNull());
  EXPECT_TRUE(list.values[10].IsNull());
  EXPECT_EQ(list.values[11], Value(uint64_t{1700000000000}));
  EXPECT_TRUE(list.values[12].IsNull());
  // The lines follow field order: count, raw, wrong_kind, big_mode, nine. The uint8 5 of "raw" is
  // refused for type "int" although the number would fit, since the kind held decides and not its
  // size.
  EXPECT_EQ(list.err.Text(),
            "unsupported field type int16\n"
            "error handling primitive type: error parsing type for 'raw': there currently exists "
            "no function to parse this type\n"
            "error handling primitive type: error parsing type for 'wrong_kind': there currently "
            "exists no function to parse this type\n"
            "error handling enum type: error parsing type for 'big_mode': parsing \"300\": value "
            "out of range\n"
            "error during value conversion of booleans field: too many fields; booleans field "
            "with length 9 will not fit in uint8");
  // The non-null entries are those at 0, 3, 4, 6 and 11.
  EXPECT_EQ(CountEnumeratedValues(list.values), 5u);
}

TEST(MakeEnumerationListTest, WrongKindNamedSpeed) {
  EnumerationList list =
      MakeEnumerationList(Enumeration("e", {Field{.name = "speed", .type = "ubyte"}}),
                          Lookup({{"speed", Value(dynamic::List{})}}));
  EXPECT_EQ(list.err.Text(),
            "error handling primitive type: error parsing type for 'speed': there currently exists "
            "no function to parse this type");
}

TEST(MakeEnumerationListTest, InnerErrorsTravelAsTextOnly) {
  EnumerationList list = MakeEnumerationList(Enumeration("e", {Field{.name = "m", .type = "enum"}}),
                                             Lookup({{"m", Value("300")}}));
  // The joined error keeps the text of the range failure but no longer matches ErrRange, so
  // callers that must tell causes apart need HandleEnum's own result, as below.
  EXPECT_FALSE(base::Is(list.err, dynamic::ErrRange));
  base::Result<Value> direct =
      HandleEnum(Field{.name = "m", .type = "enum"}, Lookup({{"m", Value("300")}}));
  ASSERT_FALSE(direct.has_value());
  EXPECT_TRUE(base::Is(direct.error(), dynamic::ErrRange));
}

// A lookup that fails is an error, unlike one that finds nothing. Both fields still get a null
// entry and a line of their own.
TEST(MakeEnumerationListTest, LookupErrorsAndEnumKinds) {
  RetrieveValue failing = [](std::string_view) -> base::Result<std::optional<Value>> {
    return base::Fail(base::Error::New("store unavailable"));
  };
  EnumerationList list = MakeEnumerationList(
      Enumeration("e", {Field{.name = "a", .type = "int"}, Field{.name = "b", .type = "enum"}}),
      failing);
  EXPECT_EQ(list.values, (dynamic::List{Value(), Value()}));
  EXPECT_EQ(list.err.Text(),
            "error handling primitive type: error retrieving measurement 'a': store unavailable\n"
            "error handling enum type: error retrieving measurement 'b': store unavailable");

  // An int8 is refused for an enum even when its value, 1, would fit in uint8. Text is parsed as a
  // number, so "on" is a syntax error.
  EnumerationList enums = MakeEnumerationList(
      Enumeration("e",
                  {Field{.name = "signed", .type = "enum"}, Field{.name = "word", .type = "enum"}}),
      Lookup({{"signed", Value(int8_t{1})}, {"word", Value("on")}}));
  EXPECT_EQ(
      enums.err.Text(),
      "error handling enum type: there currently exists no function to parse this type\n"
      "error handling enum type: error parsing type for 'word': parsing \"on\": invalid syntax");
}

TEST(MakeEnumerationListTest, NoFieldsGiveEmptyList) {
  EnumerationList list = MakeEnumerationList(Enumeration("e", {}), Lookup({}));
  EXPECT_TRUE(list.values.empty());
  EXPECT_FALSE(list.err);
}

// Entries count whatever kind they hold, so the uint8 and the text make 2 and the null between
// them is skipped.
TEST(CountEnumeratedValuesTest, CountsNonNullEntries) {
  EXPECT_EQ(CountEnumeratedValues({Value(uint8_t{1}), Value(), Value("x")}), 2u);
  EXPECT_EQ(CountEnumeratedValues({Value(), Value()}), 0u);
  EXPECT_EQ(CountEnumeratedValues({}), 0u);
}

}  // namespace
}  // namespace enumeration_files
