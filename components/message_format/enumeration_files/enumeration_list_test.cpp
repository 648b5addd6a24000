#include "components/message_format/enumeration_files/enumeration_list.h"

#include <gtest/gtest.h>

#include <map>

#include "components/dynamic/format.h"
#include "components/dynamic/parse.h"
#include "components/message_format/enumeration_files/testing/enumeration.h"

namespace enumeration_files {
namespace {

using dynamic::Value;

RetrieveValue Lookup(std::map<std::string, Value, std::less<>> values) {
  return [values = std::move(values)](std::string_view name) -> base::Result<std::optional<Value>> {
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

TEST(MakeEnumerationListTest, OneValuePerFieldAndEveryFieldErrorJoined) {
  Field states{.Name = "states", .Type = "booleans"};
  states.Fields = {Field{.Name = "door", .Type = "boolean"},
                   Field{.Name = "brake", .Type = "boolean"}};
  Field nine{.Name = "nine", .Type = "booleans"};
  nine.Fields.assign(9, Field{.Name = "door", .Type = "boolean"});
  EnumerationV1 e = Enumeration("e", {
                                         Field{.Name = "speed", .Type = "float"},
                                         Field{.Name = "unknown_name", .Type = "int"},
                                         Field{.Name = "speed", .Type = "null"},
                                         Field{.Name = "mode", .Type = "enum"},
                                         Field{.Name = "mode_text", .Type = "enum"},
                                         Field{.Name = "count", .Type = "int16"},
                                         states,
                                         Field{.Name = "raw", .Type = "int"},
                                         Field{.Name = "wrong_kind", .Type = "long"},
                                         Field{.Name = "big_mode", .Type = "enum"},
                                         nine,
                                         Field{.Name = "timestamp", .Type = "timestamp"},
                                         Field{.Name = "null_value", .Type = "string"},
                                     });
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
  ASSERT_EQ(list.Values.size(), e.Fields.size());
  EXPECT_EQ(list.Values[0], Value(12.5f));
  EXPECT_TRUE(list.Values[1].IsNull());
  EXPECT_TRUE(list.Values[2].IsNull());
  EXPECT_EQ(list.Values[3], Value(uint8_t{7}));
  EXPECT_EQ(list.Values[4], Value(uint8_t{7}));
  EXPECT_TRUE(list.Values[5].IsNull());
  EXPECT_EQ(list.Values[6], Value(uint8_t{0b10000000}));
  EXPECT_TRUE(list.Values[7].IsNull());
  EXPECT_TRUE(list.Values[8].IsNull());
  EXPECT_TRUE(list.Values[9].IsNull());
  EXPECT_TRUE(list.Values[10].IsNull());
  EXPECT_EQ(list.Values[11], Value(uint64_t{1700000000000}));
  EXPECT_TRUE(list.Values[12].IsNull());
  EXPECT_EQ(list.Err.Text(),
            "unsupported field type int16\n"
            "error handling primitive type: error parsing type for 'raw': there currently exists "
            "no function to parse this type\n"
            "error handling primitive type: error parsing type for 'wrong_kind': there currently "
            "exists no function to parse this type\n"
            "error handling enum type: error parsing type for 'big_mode': parsing \"300\": value "
            "out of range\n"
            "error during value conversion of booleans field: too many fields; booleans field "
            "with length 9 will not fit in uint8");
  EXPECT_EQ(CountEnumeratedValues(list.Values), 5u);
}

TEST(MakeEnumerationListTest, WrongKindNamedSpeed) {
  EnumerationList list =
      MakeEnumerationList(Enumeration("e", {Field{.Name = "speed", .Type = "ubyte"}}),
                          Lookup({{"speed", Value(dynamic::List{})}}));
  EXPECT_EQ(list.Err.Text(),
            "error handling primitive type: error parsing type for 'speed': there currently exists "
            "no function to parse this type");
}

TEST(MakeEnumerationListTest, InnerErrorsTravelAsTextOnly) {
  EnumerationList list = MakeEnumerationList(Enumeration("e", {Field{.Name = "m", .Type = "enum"}}),
                                             Lookup({{"m", Value("300")}}));
  EXPECT_FALSE(base::Is(list.Err, dynamic::ErrRange));
  base::Result<Value> direct =
      handleEnum(Field{.Name = "m", .Type = "enum"}, Lookup({{"m", Value("300")}}));
  ASSERT_FALSE(direct.has_value());
  EXPECT_TRUE(base::Is(direct.error(), dynamic::ErrRange));
}

TEST(MakeEnumerationListTest, LookupErrorsAndEnumKinds) {
  RetrieveValue failing = [](std::string_view) -> base::Result<std::optional<Value>> {
    return base::Fail(base::Error::New("store unavailable"));
  };
  EnumerationList list = MakeEnumerationList(
      Enumeration("e", {Field{.Name = "a", .Type = "int"}, Field{.Name = "b", .Type = "enum"}}),
      failing);
  EXPECT_EQ(list.Values, (dynamic::List{Value(), Value()}));
  EXPECT_EQ(list.Err.Text(),
            "error handling primitive type: error retrieving measurement 'a': store unavailable\n"
            "error handling enum type: error retrieving measurement 'b': store unavailable");

  EnumerationList enums = MakeEnumerationList(
      Enumeration("e",
                  {Field{.Name = "signed", .Type = "enum"}, Field{.Name = "word", .Type = "enum"}}),
      Lookup({{"signed", Value(int8_t{1})}, {"word", Value("on")}}));
  EXPECT_EQ(
      enums.Err.Text(),
      "error handling enum type: there currently exists no function to parse this type\n"
      "error handling enum type: error parsing type for 'word': parsing \"on\": invalid syntax");
}

TEST(MakeEnumerationListTest, NoFieldsGiveEmptyList) {
  EnumerationList list = MakeEnumerationList(Enumeration("e", {}), Lookup({}));
  EXPECT_TRUE(list.Values.empty());
  EXPECT_FALSE(list.Err);
}

TEST(CountEnumeratedValuesTest, CountsNonNullEntries) {
  EXPECT_EQ(CountEnumeratedValues({Value(uint8_t{1}), Value(), Value("x")}), 2u);
  EXPECT_EQ(CountEnumeratedValues({Value(), Value()}), 0u);
  EXPECT_EQ(CountEnumeratedValues({}), 0u);
}

}  // namespace
}  // namespace enumeration_files
