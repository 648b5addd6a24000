// Parse: the first YAML document of a text, read strictly and within bounds.
#pragma once

#include <cstddef>
#include <string_view>

#include "components/base/error.h"
#include "components/strict_yaml/node.h"

namespace strict_yaml {

// Limits bound the work of one document. max_nodes counts every node as often as aliases and
// merge keys reach it, so the tree that a reader walks is never larger, however small the text;
// max_depth bounds the nesting, aliases included.
struct Limits {
  size_t max_nodes = 1'000'000;
  int max_depth = 100;
};

// Parse reads the first document of the text. Aliases share the node they name (an alias of a
// node that contains it is an error), merge keys ("<<" with a mapping or a list of mappings)
// add the entries that the mapping does not give itself, and a key given twice in one mapping,
// a key that is a sequence or a mapping, and a document beyond the limits are errors. The
// errors carry the position ("line L, column C: ..."). A text without a document gives a
// Document whose Root is null. Thread-safe.
base::Result<Document> Parse(std::string_view text, const Limits& limits = {});

}  // namespace strict_yaml
