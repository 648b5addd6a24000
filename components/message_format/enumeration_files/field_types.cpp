#include "components/message_format/enumeration_files/field_types.h"

#include <fmt/format.h>

#include <algorithm>

namespace enumeration_files {

bool IsPrimitiveType(std::string_view type) {
  return std::find(ampq10PrimitiveTypes.begin(), ampq10PrimitiveTypes.end(), type) !=
         ampq10PrimitiveTypes.end();
}

bool Field::HasPrimitiveType() const { return IsPrimitiveType(Type); }

std::string FormatField(const Field& field) {
  std::string subfields;
  for (const Field& sub : field.Fields) {
    if (!subfields.empty()) subfields += ' ';
    subfields += FormatField(sub);
  }
  return fmt::format("{{name:{} type:{} description:{} fields:[{}] enum values:{}}}", field.Name,
                     field.Type, field.Description, subfields, field.Enum.size());
}

}  // namespace enumeration_files
