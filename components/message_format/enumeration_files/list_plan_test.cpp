/*
 * Holds ListPlan to the behaviour of MakeEnumerationList by running both on the same definition
 * and comparing list, error text and log lines. Everything builds that definition from the samples
 * and a set of special bitfields. Lookup then serves the values by name to the reference, while
 * SlotValues lays them out by slot for the plan. Further tests pin the slot numbers given to files
 * that share a ValueSlots and the resolving of type names.
 */
#include "components/message_format/enumeration_files/list_plan.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "components/dynamic/format.h"
#include "components/logger/testing/captured_log.h"
#include "components/message_format/enumeration_files/field_types.h"
#include "components/message_format/enumeration_files/testing/enumeration.h"

namespace enumeration_files {
namespace {

using dynamic::Value;
using Values = std::map<std::string, Value, std::less<>>;

// Samples are the values every plain field is typed with: each kind, texts that parse and texts
// that do not.
std::vector<Value> Samples() {
  // One byte is set so that the sample differs from a default Uuid.
  dynamic::Uuid uuid;
  uuid.data[0] = 9;
  return {Value(),
          Value(true),
          Value(false),
          Value(int8_t{-5}),
          Value(uint8_t{7}),
          Value(uint8_t{201}),
          Value(int16_t{1}),
          Value(int32_t{65}),
          Value(int64_t{-9}),
          Value(uint16_t{9}),
          Value(uint32_t{9}),
          Value(uint64_t{1700000000000}),
          Value(1.5f),
          Value(-2.25),
          Value("12.50"),
          Value("-181.1"),
          Value("250.98"),
          Value("T"),
          Value("false"),
          Value("255"),
          Value("256"),
          Value("-1"),
          Value("+7"),
          Value("2"),
          Value("x"),
          Value(""),
          Value("1e39"),
          Value(dynamic::List{Value(uint8_t{1})}),
          Value(dynamic::Map{{Value("k"), Value("v")}}),
          Value(uuid),
          Value(dynamic::Bytes{{1, 2}})};
}

// Builds a bitfield field; its sub-fields come from Sub.
Field Bits(std::string name, std::string type, std::vector<Field> subfields) {
  Field field{.name = std::move(name), .type = std::move(type)};
  field.fields = std::move(subfields);
  return field;
}

Field Sub(std::string name, std::string type) {
  return Field{.name = std::move(name), .type = std::move(type)};
}

// Everything: each plain type (the 24, "enum", unsupported ones) with every sample, and
// bitfields that pack, stay null or fail in each way; some names serve several fields.
std::pair<EnumerationV1, Values> Everything() {
  std::vector<std::string> types(kAmpq10PrimitiveTypes.begin(), kAmpq10PrimitiveTypes.end());
  // "enum" is supported beyond the AMQP names. "Int" differs from "int" by case alone and
  // "antivalent" is valid just for sub-fields, so both must fail as field types, like "int16".
  for (const char* other : {"enum", "int16", "Int", "antivalent"}) types.emplace_back(other);
  const std::vector<Value> samples = Samples();
  std::vector<Field> fields;
  Values values;
  // Pairs 31 samples with 28 type names, which makes 868 plain fields. All fields of one sample
  // share its name, so one slot is typed in 28 ways.
  for (size_t s = 0; s < samples.size(); ++s) {
    const std::string name = "v" + std::to_string(s);
    // The null sample v0 gets no entry, so its fields meet a missing name; "null_value" below
    // covers a name that is present but null.
    if (!samples[s].IsNull()) values[name] = samples[s];
    for (const std::string& type : types) fields.push_back(Field{.name = name, .type = type});
  }
  fields.push_back(Field{.name = "absent", .type = "float"});
  values.insert({{"b1", Value(true)},
                 {"b0", Value(false)},
                 {"b_text", Value("True")},
                 {"b_number", Value("1")},
                 {"b_wrong", Value(int8_t{1})},
                 {"a1", Value(uint8_t{1})},
                 {"a2", Value("2")},
                 {"a5", Value(uint8_t{5})},
                 {"a_negative", Value("-1")},
                 {"a_large", Value("200")},
                 {"null_value", Value()}});
  // The order of sub-fields matters in several of these. In "failure_before_absent" the value 200
  // fails before the missing name can make the byte null. In "wrong_after_absent" the missing name
  // comes first, yet a later sub-field has a type that does not belong in antivalents, which is a
  // fault of the definition. "eight" repeats one name, so a single slot fills all eight bits.
  const std::vector<Field> bitfields = {
      Bits("eight", "booleans", std::vector<Field>(8, Sub("b1", "boolean"))),
      Bits("first", "booleans", {Sub("b1", "boolean"), Sub("b0", "boolean")}),
      Bits("texts", "booleans", {Sub("b_text", "boolean"), Sub("b_number", "boolean")}),
      Bits("units", "antivalents",
           {Sub("a1", "antivalent"), Sub("a2", "antivalent"), Sub("a5", "antivalent"),
            Sub("b1", "antivalent")}),
      Bits("none", "booleans", {}),
      Bits("one_absent", "booleans", {Sub("b1", "boolean"), Sub("gone", "boolean")}),
      Bits("null_sub", "antivalents", {Sub("null_value", "antivalent"), Sub("a1", "antivalent")}),
      Bits("nine", "booleans", std::vector<Field>(9, Sub("b1", "boolean"))),
      Bits("five", "antivalents", std::vector<Field>(5, Sub("a1", "antivalent"))),
      Bits("wrong_after_absent", "antivalents", {Sub("gone", "antivalent"), Sub("b1", "boolean")}),
      Bits("wrong_after_value", "antivalents", {Sub("a1", "antivalent"), Sub("b1", "boolean")}),
      Bits("booleans_of_antivalents", "booleans", {Sub("b1", "antivalent")}),
      Bits("wrong_kind", "booleans", {Sub("b1", "boolean"), Sub("b_wrong", "boolean")}),
      Bits("negative", "antivalents", {Sub("a_negative", "antivalent")}),
      Bits("too_large", "antivalents", {Sub("a_large", "antivalent")}),
      Bits("failure_before_absent", "antivalents",
           {Sub("a_large", "antivalent"), Sub("gone", "antivalent")}),
      Bits("v4", "booleans", {Sub("v1", "boolean")}),  // a name of plain fields as well
  };
  fields.insert(fields.end(), bitfields.begin(), bitfields.end());
  fields.push_back(Field{.name = "b1", .type = "boolean"});  // a sub-field's name as a field
  // The text "2" is typed here as an enum code and in "units" as an antivalent.
  fields.push_back(Field{.name = "a2", .type = "enum"});
  return {Enumeration("everything", std::move(fields)), values};
}

// SlotValues puts the values in the slots of their names.
std::vector<Value> SlotValues(const ValueSlots& slots, const Values& values) {
  // Slots start out null, and names without a value, such as "gone" or "other", stay so; Build
  // reads that as absent.
  std::vector<Value> out(slots.size());
  for (const auto& [name, slot] : slots) {
    if (auto found = values.find(name); found != values.end()) out[slot] = found->second;
  }
  return out;
}

// Keeps a reference to the map, unlike a closure that owns its values, so the map must outlive the
// returned function.
RetrieveValue Lookup(const Values& values) {
  return [&values](std::string_view name) -> base::Result<std::optional<Value>> {
    auto found = values.find(name);
    // Null counts as not found, to match how Build treats a null slot; otherwise the two sides
    // would be given different input.
    if (found == values.end() || found->second.IsNull()) return std::nullopt;
    return found->second;
  };
}

std::string Describe(const std::vector<logger::Entry>& entries) {
  std::string out;
  for (const logger::Entry& e : entries) {
    out += std::string(logger::LevelName(e.level)) + ": " + e.message;
    for (const logger::Field& f : e.fields) {
      out += " " + f.key + "=";
      // Text values are written out; for a field of another kind just the key appears, so a
      // difference in its value would go unnoticed.
      if (const std::string* text = std::get_if<std::string>(&f.value)) out += *text;
    }
    out += "\n";
  }
  return out;
}

// At every level the plan gives the list, the error and the log lines of MakeEnumerationList,
// with the slots of another file's names before its own.
TEST(ListPlanTest, GivesWhatTheLookupByNameGives) {
  const auto [definition, values] = Everything();
  // The debug level matters because TypeQuickly is told whether debug logging is on and may then
  // leave a field to the slower path.
  for (logger::Level level : {logger::Level::kInfo, logger::Level::kDebug}) {
    SCOPED_TRACE(logger::LevelName(level));
    logger::CapturedLog log(level);
    const EnumerationList want = MakeEnumerationList(definition, Lookup(values));
    // Taken before the plan runs, so that the later Take holds the lines of Build alone.
    const std::string want_log = Describe(log.Take());

    // Slot 0 belongs to a name this definition does not use and "v3" already has slot 1. New names
    // therefore start at 2: v0 gets 2, v1 gets 3, v2 gets 4, and v3 keeps 1. A plan that assumed
    // its slots start at zero or run in field order would read wrong values.
    ValueSlots slots{{"other", 0}, {"v3", 1}};
    const ListPlan plan(definition, slots);
    const std::vector<Value> slot_values = SlotValues(slots, values);
    const EnumerationList got = plan.Build(slot_values);

    ASSERT_EQ(got.values.size(), want.values.size());
    for (size_t i = 0; i < want.values.size(); ++i) {
      EXPECT_EQ(got.values[i], want.values[i])
          << definition.fields[i].name << " " << definition.fields[i].type << ": "
          << dynamic::Format(got.values[i]) << " of kind " << dynamic::TypeName(got.values[i]);
    }
    EXPECT_EQ(got.err.Text(), want.err.Text());
    EXPECT_EQ(Describe(log.Take()), want_log);
    // Guards the comparison itself: two lists that were mostly null would also be equal.
    EXPECT_GT(CountEnumeratedValues(want.values), 100u);
    // Shows that the negative antivalent really reached its range error.
    EXPECT_NE(want.err.Text().find("value -1 is out of range for uint8"), std::string::npos);
  }
}

TEST(ListPlanTest, TypesTheExampleKindsAndSharesSlotsBetweenFiles) {
  ValueSlots slots;
  Field states = Bits("states", "booleans", {Sub("door", "boolean"), Sub("brake", "boolean")});
  const ListPlan first(Enumeration("first", {Field{.name = "speed", .type = "float"},
                                             Field{.name = "reserved", .type = "null"},
                                             Field{.name = "mode", .type = "enum"}, states}),
                       slots);
  const ListPlan second(Enumeration("second", {Field{.name = "speed", .type = "string"},
                                               Field{.name = "door", .type = "boolean"}}),
                        slots);
  // "reserved" has type null and "states" is a bitfield, so neither name takes a slot. The second
  // file adds no names: it reuses slot 0 for speed and slot 2 for door.
  EXPECT_EQ(slots, (ValueSlots{{"speed", 0}, {"mode", 1}, {"door", 2}, {"brake", 3}}));
  // Given in slot order: speed, mode, door, brake. The same text "250.0" becomes a float in the
  // first list and stays text in the second.
  const std::vector<Value> values = {Value("250.0"), Value(uint8_t{2}), Value(true), Value(false)};
  const EnumerationList one = first.Build(values);
  EXPECT_EQ(one.values,
            (dynamic::List{Value(250.0f), Value(), Value(uint8_t{2}), Value(uint8_t{0b10000000})}));
  EXPECT_FALSE(one.err);
  const EnumerationList two = second.Build(values);
  EXPECT_EQ(two.values, (dynamic::List{Value("250.0"), Value(true)}));
  EXPECT_FALSE(two.err);
  // A plan without fields needs no values, even though the shared map already holds four names.
  EXPECT_TRUE(ListPlan(Enumeration("empty", {}), slots).Build({}).values.empty());
}

TEST(ParseAmqpTypeTest, ResolvesEveryNameExactly) {
  for (size_t i = 0; i < kAmpq10PrimitiveTypes.size(); ++i) {
    EXPECT_EQ(ParseAmqpType(kAmpq10PrimitiveTypes[i]), static_cast<AmqpType>(i))
        << kAmpq10PrimitiveTypes[i];
  }
  // "enum" and "booleans" are valid field types but not AMQP names, so they resolve to kUnknown as
  // well.
  for (const char* other : {"Int", "int16", "", "enum", "booleans"}) {
    EXPECT_EQ(ParseAmqpType(other), AmqpType::kUnknown) << other;
  }
}

}  // namespace
}  // namespace enumeration_files
