// Enumeration: a small enumeration file built in code, for tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "components/message_format/enumeration_files/structure.h"

namespace enumeration_files {

// Enumeration is an enumeration file of version "1.0.0" with the identifier, the rolling stock
// "rs", the header version "1" and the fields in order; {"name", "type"} makes a plain field.
inline EnumerationV1 Enumeration(std::string identifier, std::vector<Field> fields) {
  EnumerationV1 e;
  e.version = "1.0.0";
  e.header = {.identifier = std::move(identifier), .rollingstock = "rs", .version = "1"};
  e.fields = std::move(fields);
  return e;
}

}  // namespace enumeration_files
