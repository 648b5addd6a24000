// The YAML 1.2 core schema: what a scalar means when it is read as a number, a truth value or
// null.
#pragma once

#include <cstdint>
#include <string_view>

#include "components/base/error.h"
#include "components/strict_yaml/node.h"

namespace strict_yaml {

// ScalarKind is what the core schema reads a node as.
enum class ScalarKind { kNull, kBool, kInt, kFloat, kText, kCollection };

// Resolve gives the kind of a node: a plain scalar by its spelling (null: ~ null Null NULL;
// bool: true True TRUE false False FALSE; int: [-+]?[0-9]+, 0o[0-7]+, 0x[0-9a-fA-F]+; float:
// decimal numbers with an optional exponent, [-+]?.inf .Inf .INF, .nan .NaN .NAN; anything
// else, plain inf, nan and infinity included, is text), a quoted or block scalar as text, an
// explicitly tagged one by its tag. Every check is one pass over the text.
ScalarKind Resolve(const Node& node);

bool IsIntSyntax(std::string_view text);
bool IsFloatSyntax(std::string_view text);  // decimal numbers and the special values

// IntegerValue is a core-schema integer as sign and magnitude.
struct IntegerValue {
  bool negative = false;
  uint64_t magnitude = 0;
};

// ParseInt reads a core-schema integer; errors are "parsing \"<text>\": invalid syntax" and
// "parsing \"<text>\": value out of range" (beyond 64 bits).
base::Result<IntegerValue> ParseInt(std::string_view text);
// ParseInt64 reads a core-schema integer within the signed 64-bit range.
base::Result<int64_t> ParseInt64(std::string_view text);
// ParseFloat64 and ParseFloat32 read a core-schema float or integer; a finite number beyond
// the type's range is "parsing \"<text>\": value out of range".
base::Result<double> ParseFloat64(std::string_view text);
base::Result<float> ParseFloat32(std::string_view text);

}  // namespace strict_yaml
