/*
 * Turns a node's position and kind into words for error messages.
 */
#include "components/strict_yaml/node.h"

#include <fmt/format.h>

namespace strict_yaml {

std::string Where(const Node& node) {
  return fmt::format("line {}, column {}: ", node.line, node.column);
}

std::string_view KindName(const Node& node) {
  switch (node.kind) {
    case Kind::kNull:
      return "null";
    case Kind::kScalar:
      return "scalar";
    case Kind::kSequence:
      return "sequence";
    case Kind::kMapping:
      return "mapping";
  }
  // Reached only by a value outside the enumerators; the function must still return something.
  return "node";
}

}  // namespace strict_yaml
