/*
 * Splits the typing of an enumeration file into work done once and work done per set of values.
 * The constructor turns each field into a Step with its typing and slots, and Build walks the
 * steps in field order. Build tries TypeQuickly first, and when that gives nothing it types the
 * field again through TypeField, which supplies the errors and log lines. The quick path must
 * therefore give up whenever its outcome could differ from TypeField's.
 */
#include "components/message_format/enumeration_files/list_plan.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "components/dynamic/parse.h"
#include "components/logger/logger.h"
#include "components/message_format/enumeration_files/bitfield.h"
#include "components/message_format/enumeration_files/verify_type.h"

namespace enumeration_files {

namespace {

// The size is read before the insertion, so a new name gets the next free index: with two names
// known, the third gets slot 2. A known name keeps its slot, which lets plans share values.
size_t SlotOf(ValueSlots& slots, const std::string& name) {
  return slots.try_emplace(name, slots.size()).first->second;
}

// Validates tells whether every check of CalculateBitfield on the field's definition passes,
// so that only its values decide its outcome.
bool Validates(const Bitfield& bitfield) {
  // Validate and ValidateSubfieldType return an error that tests true on failure, hence the
  // inverted results.
  if (bitfield.Validate()) return false;
  return std::ranges::all_of(bitfield.field->fields, [&bitfield](const Field& subfield) {
    return !bitfield.ValidateSubfieldType(subfield);
  });
}

}  // namespace

ListPlan::ListPlan(const EnumerationV1& definition, ValueSlots& slots)
    : fields_(definition.fields) {
  steps_.reserve(fields_.size());
  for (const Field& field : fields_) {
    Step step;
    if (field.HasPrimitiveType()) {
      step.typing = Typing::kPrimitive;
      step.type = ParseAmqpType(field.type);
      // A "null" field is null whatever its value.
      if (step.type != AmqpType::kNull) step.slot = SlotOf(slots, field.name);
    } else if (field.type == kEnumType) {
      step.typing = Typing::kEnum;
      step.slot = SlotOf(slots, field.name);
    } else if (field.type == kBooleansType || field.type == kAntivalentsType) {
      // An antivalents byte has 4 positions and a booleans byte 8; PackBitfield counts down from
      // this length.
      step.bitfield_length = field.type == kAntivalentsType ? 4 : 8;
      step.typing = Validates(Bitfield{.field = &field, .length = step.bitfield_length})
                        ? Typing::kBitfield
                        : Typing::kReference;
      // Taken before the pushes below, so that sub-field i is found at first_subfield_slot + i.
      step.first_subfield_slot = subfield_slots_.size();
      for (const Field& subfield : field.fields) {
        subfield_slots_.push_back(SlotOf(slots, subfield.name));
      }
    }
    steps_.push_back(step);
  }
  // The count covers the slots this plan reads, not the whole shared map, which later plans may
  // extend without making this plan demand more values.
  for (const Step& step : steps_) {
    if (step.slot != kNoSlot) slot_count_ = std::max(slot_count_, step.slot + 1);
  }
  for (size_t slot : subfield_slots_) slot_count_ = std::max(slot_count_, slot + 1);
}

EnumerationList ListPlan::Build(std::span<const dynamic::Value> values) const {
  if (values.size() < slot_count_) std::abort();  // values of other slots than the plan's
  // Read once per Build, so all fields of one list are typed under the same log setting.
  const bool debug_enabled = logger::Enabled(logger::Level::kDebug);
  EnumerationList out;
  out.values.reserve(steps_.size());
  std::vector<base::Error> errs;
  for (size_t i = 0; i < steps_.size(); ++i) {
    if (std::optional<dynamic::Value> quick = TypeQuickly(i, values, debug_enabled)) {
      out.values.push_back(std::move(*quick));
      continue;
    }
    AddTyped(TypeByReference(i, values), out.values, errs);
  }
  out.err = base::Join(errs);
  return out;
}

std::optional<dynamic::Value> ListPlan::TypeQuickly(size_t index,
                                                    std::span<const dynamic::Value> values,
                                                    bool debug_enabled) const {
  const Step& step = steps_[index];
  switch (step.typing) {
    case Typing::kPrimitive: {
      if (step.type == AmqpType::kNull) return dynamic::Value();
      const dynamic::Value& value = values[step.slot];
      if (value.IsNull()) return dynamic::Value();
      return TypeQuietly(step.type, value, debug_enabled);
    }
    case Typing::kEnum: {
      const dynamic::Value& value = values[step.slot];
      // A uint8 is already an enum code and passes unchanged, as does a null.
      if (value.IsNull() || value.Holds<uint8_t>()) return value;
      const std::string* text = value.Get<std::string>();
      if (text == nullptr) return std::nullopt;
      // "7" becomes 7. "300" does not fit in uint8, so the field is left to TypeByReference, which
      // words the error.
      base::Result<uint8_t> code = dynamic::ParseInteger<uint8_t>(*text);
      if (!code) return std::nullopt;
      return dynamic::Value(*code);
    }
    case Typing::kBitfield:
      return PackBitfield(step, fields_[index], values);
    case Typing::kReference:
      break;
  }
  return std::nullopt;
}

std::optional<dynamic::Value> ListPlan::PackBitfield(const Step& step, const Field& field,
                                                     std::span<const dynamic::Value> values) const {
  const Bitfield bitfield{.field = &field, .length = step.bitfield_length};
  uint8_t byte = 0;
  for (size_t i = 0; i < field.fields.size(); ++i) {
    const dynamic::Value& value = values[subfield_slots_[step.first_subfield_slot + i]];
    // One absent sub-field value makes the whole bitfield null.
    if (value.IsNull()) return dynamic::Value();
    // The first sub-field takes the highest position: with length 8, i = 0 gives 7 and i = 1 gives
    // 6; with length 4 they give 3 and 2.
    const int position = step.bitfield_length - 1 - static_cast<int>(i);
    base::Result<uint8_t> placed = bitfield.ProcessValue(byte, position, field.fields[i], value);
    // A failure met before an absent value wins over it, because the loop stops at whichever comes
    // first.
    if (!placed) return std::nullopt;
    byte = *placed;
  }
  return dynamic::Value(byte);
}

base::Result<dynamic::Value> ListPlan::TypeByReference(
    size_t index, std::span<const dynamic::Value> values) const {
  const Step& step = steps_[index];
  const Field& field = fields_[index];
  // A bitfield's step has no slot of its own, so names are sought among its sub-fields. The first
  // match is enough for repeated names, since equal names share one slot.
  const auto slot_of = [&](std::string_view name) -> size_t {
    if (step.slot != kNoSlot && name == field.name) return step.slot;
    for (size_t i = 0; i < field.fields.size(); ++i) {
      if (field.fields[i].name == name) return subfield_slots_[step.first_subfield_slot + i];
    }
    return kNoSlot;
  };
  const RetrieveValue lookup =
      [&slot_of, &values](std::string_view name) -> base::Result<std::optional<dynamic::Value>> {
    const size_t slot = slot_of(name);
    // kNoSlot must be tested first, as it is SIZE_MAX and would index far outside values.
    if (slot == kNoSlot || values[slot].IsNull()) return std::nullopt;
    return values[slot];
  };
  return TypeField(field, lookup);
}

}  // namespace enumeration_files
