// StrictYaml: the checks of strict decoding over yaml-cpp nodes, for the parser of this package.
#pragma once

#include <yaml-cpp/yaml.h>

#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "components/dynamic/value.h"

namespace enumeration_files {

// StrictYaml reads yaml-cpp nodes into plain values and throws Failure on a key that is not
// allowed, a key repeated within one mapping, a value of the wrong kind, or more nodes than a
// file of this kind can sensibly hold (aliases can repeat a large subtree many times). One
// instance per document; not synchronised.
class StrictYaml {
 public:
  class Failure : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  static constexpr size_t kMaxNodes = 100000;
  // kMaxDepth bounds the nesting of sub-field lists and metadata values; an alias can make a
  // node contain itself, and decoding must not follow such a cycle.
  static constexpr int kMaxDepth = 100;

  // Entries gives the keys and values of a mapping ("what" names it in messages); null gives
  // no entries.
  std::vector<std::pair<std::string, YAML::Node>> Entries(
      const YAML::Node& node, std::string_view what,
      std::initializer_list<std::string_view> allowed);

  // Text reads a scalar as text; null reads as empty.
  std::string Text(const YAML::Node& node, std::string_view key);
  // Integer reads an unquoted decimal integer; null reads as 0.
  int64_t Integer(const YAML::Node& node, std::string_view key);
  // Metadata reads a mapping with text keys and any values; null reads as empty.
  dynamic::Map Metadata(const YAML::Node& node, std::string_view key);

  // List reads a sequence element by element; null reads as empty.
  template <typename T>
  std::vector<T> List(const YAML::Node& node, std::string_view key,
                      T (*decode)(StrictYaml&, const YAML::Node&)) {
    std::vector<T> out;
    if (node.IsNull()) return out;
    expectKind(node, YAML::NodeType::Sequence, key);
    const Nesting nesting(*this, node);
    for (const YAML::Node& element : node) {
      count();
      out.push_back(decode(*this, element));
    }
    return out;
  }

 private:
  // Nesting counts one level of depth for its lifetime and fails beyond kMaxDepth.
  class Nesting {
   public:
    Nesting(StrictYaml& yaml, const YAML::Node& node);
    ~Nesting() { --yaml_.depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    StrictYaml& yaml_;
  };

  void count();
  void expectKind(const YAML::Node& node, YAML::NodeType::value kind, std::string_view key);
  dynamic::Value anyValue(const YAML::Node& node);
  dynamic::Value scalarValue(const YAML::Node& node);

  size_t nodes_ = 0;
  int depth_ = 0;
};

}  // namespace enumeration_files
