// NodeDecoder: the checks of strict decoding over parsed YAML nodes, for the parser of this
// package.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "components/dynamic/value.h"
#include "components/strict_yaml/node.h"

namespace enumeration_files {

// NodeDecoder reads parsed nodes into plain values and throws Failure on a key that is not
// allowed or a value of the wrong kind. Repeated keys, merge keys, the nesting and the number of
// nodes reached through aliases are dealt with when the text is parsed, so every walk here is
// bounded. Stateless.
class NodeDecoder {
 public:
  using Node = strict_yaml::Node;

  class Failure : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  // Entries gives the keys and values of a mapping ("what" names it in messages); null gives
  // no entries. An empty allowed list allows every key.
  static std::vector<std::pair<std::string_view, const Node*>> Entries(
      const Node& node, std::string_view what, std::initializer_list<std::string_view> allowed);

  // Text reads a scalar as text; null reads as empty.
  static std::string Text(const Node& node, std::string_view key);
  // Integer reads an unquoted integer of the YAML core schema (decimal, 0x, 0o); null reads as 0.
  static int64_t Integer(const Node& node, std::string_view key);
  // Metadata reads a mapping with text keys and any values; null reads as empty.
  static dynamic::Map Metadata(const Node& node, std::string_view key);

  // List reads a sequence element by element; null reads as empty.
  template <typename T>
  static std::vector<T> List(const Node& node, std::string_view key, T (*decode)(const Node&)) {
    std::vector<T> out;
    if (node.IsNull()) return out;
    ExpectKind(node, strict_yaml::Kind::kSequence, key);
    out.reserve(node.children.size());
    for (const Node* element : node.children) out.push_back(decode(*element));
    return out;
  }

 private:
  static void ExpectKind(const Node& node, strict_yaml::Kind kind, std::string_view key);
  static dynamic::Value AnyValue(const Node& node);
  static dynamic::Value ScalarValue(const Node& node);
};

}  // namespace enumeration_files
