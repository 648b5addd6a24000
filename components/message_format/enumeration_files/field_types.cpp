#include "components/message_format/enumeration_files/field_types.h"

#include <fmt/format.h>

#include <algorithm>

namespace enumeration_files {

bool IsPrimitiveType(std::string_view type) {
  return std::find(kAmpq10PrimitiveTypes.begin(), kAmpq10PrimitiveTypes.end(), type) !=
         kAmpq10PrimitiveTypes.end();
}

bool Field::HasPrimitiveType() const { return IsPrimitiveType(type); }

std::string FormatField(const Field& field) {
  std::string subfields;
  for (const Field& sub : field.fields) {
    if (!subfields.empty()) subfields += ' ';
    subfields += FormatField(sub);
  }
  return fmt::format("{{name:{} type:{} description:{} fields:[{}] enum values:{}}}", field.name,
                     field.type, field.description, subfields, field.Enum.size());
}

}  // namespace enumeration_files
