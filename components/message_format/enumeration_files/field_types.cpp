/*
 * Type names resolve by exact linear search of kAmpq10PrimitiveTypes, whose order must match
 * AmqpType because the position found is cast straight to the enum.
 */
#include "components/message_format/enumeration_files/field_types.h"

#include <fmt/format.h>

#include <algorithm>

namespace enumeration_files {

bool IsPrimitiveType(std::string_view type) {
  return std::find(kAmpq10PrimitiveTypes.begin(), kAmpq10PrimitiveTypes.end(), type) !=
         kAmpq10PrimitiveTypes.end();
}

static_assert(static_cast<size_t>(AmqpType::kUnknown) == kAmpq10PrimitiveTypes.size());

AmqpType ParseAmqpType(std::string_view type) {
  const auto found = std::find(kAmpq10PrimitiveTypes.begin(), kAmpq10PrimitiveTypes.end(), type);
  // A miss leaves found at the end, so the distance is 24, which the assertion above ties to
  // kUnknown; "boolean" at index 1 gives kBoolean.
  return static_cast<AmqpType>(found - kAmpq10PrimitiveTypes.begin());
}

bool Field::HasPrimitiveType() const { return IsPrimitiveType(type); }

std::string FormatField(const Field& field) {
  std::string subfields;
  for (const Field& sub : field.fields) {
    if (!subfields.empty()) subfields += ' ';
    subfields += FormatField(sub);
  }
  return fmt::format("{{name:{} type:{} description:{} fields:[{}] enum values:{}}}", field.name,
                     field.type, field.description, subfields, field.enum_values.size());
}

}  // namespace enumeration_files
