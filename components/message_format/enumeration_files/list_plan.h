// ListPlan: an enumeration file's fields resolved once, to type many sets of values by them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "components/base/error.h"
#include "components/dynamic/value.h"
#include "components/message_format/enumeration_files/enumeration_list.h"
#include "components/message_format/enumeration_files/field_types.h"
#include "components/message_format/enumeration_files/structure.h"

namespace enumeration_files {

// ValueSlots gives each value name its slot: the index of the name's value in the values that
// ListPlan::Build types. The plans of several files may share one, so that one set of values
// serves them all.
using ValueSlots = std::map<std::string, size_t, std::less<>>;

// ListPlan holds, for every field of an enumeration file in order, how its value is typed (the
// field's type resolved once) and the slots of the values it takes: its own name's, or its
// sub-fields' for a bitfield. It keeps a copy of the fields. Immutable after construction: any
// number of threads may build lists by it at once.
class ListPlan {
 public:
  // ListPlan resolves the definition's fields and gives every name whose value they take a
  // slot in slots, adding the names that have none yet.
  ListPlan(const EnumerationV1& definition, ValueSlots& slots);

  // Build gives what MakeEnumerationList gives for the definition with a lookup that finds a
  // name's value in its slot (a null value counting as none): the same list, the same joined
  // error and the same log lines. values holds one value per slot of the ValueSlots that the
  // plan was built with. Thread-safe.
  EnumerationList Build(std::span<const dynamic::Value> values) const;

 private:
  // Typing is how a field's value is typed: kReference leaves it to TypeField, for the fields
  // whose every outcome is an error (an unsupported type, a bitfield that does not validate).
  enum class Typing : uint8_t { kPrimitive, kEnum, kBitfield, kReference };

  static constexpr size_t kNoSlot = SIZE_MAX;

  struct Step {
    Typing typing = Typing::kReference;
    AmqpType type = AmqpType::kUnknown;  // kPrimitive
    size_t slot = kNoSlot;               // kPrimitive, kEnum; kNoSlot for "null"
    size_t first_subfield_slot = 0;      // bitfields: the sub-fields' slots in subfield_slots_
    int bitfield_length = 8;             // kBitfield
  };

  // TypeQuickly types the field of the step when that writes no log line and cannot fail;
  // empty otherwise.
  std::optional<dynamic::Value> TypeQuickly(size_t index, std::span<const dynamic::Value> values,
                                            bool debug_enabled) const;
  std::optional<dynamic::Value> PackBitfield(const Step& step, const Field& field,
                                             std::span<const dynamic::Value> values) const;
  // TypeByReference types the field of the step by TypeField, looking names up in their slots.
  base::Result<dynamic::Value> TypeByReference(size_t index,
                                               std::span<const dynamic::Value> values) const;

  std::vector<Field> fields_;
  std::vector<Step> steps_;             // one per field
  std::vector<size_t> subfield_slots_;  // the slots of every bitfield's sub-fields, in order
  size_t slot_count_ = 0;               // values needed: one more than the highest slot used
};

}  // namespace enumeration_files
