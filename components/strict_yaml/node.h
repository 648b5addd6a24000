// Node and Document: one YAML document as a tree with aliases shared and merge keys resolved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace strict_yaml {

enum class Kind : uint8_t { kNull, kScalar, kSequence, kMapping };

// Tag is how a scalar was written: plain (resolved by the core schema), quoted or block
// (always text), or with one of the core schema's explicit tags.
enum class Tag : uint8_t { kPlain, kNonPlain, kStr, kInt, kFloat, kBool, kNull, kOther };

// Node is one node of a document. A mapping's children are its keys and values in turn (key 0,
// value 0, key 1, ...), with the entries of merge keys ("<<") already in place and no key
// repeated. An alias is the very node it names, so a node may have several parents; Size counts
// the nodes below and including this one as often as they are reached, so walking any node
// takes at most Size steps. A plain value type, read-only once parsed.
struct Node {
  Kind kind = Kind::kNull;
  Tag tag = Tag::kPlain;
  int line = 0;                       // 1-based
  int column = 0;                     // 1-based
  std::string text;                   // a scalar's text; empty for the others
  std::vector<const Node*> children;  // a sequence's items, or a mapping's keys and values
  size_t size = 1;
  int depth = 1;

  bool IsNull() const { return kind == Kind::kNull; }
  bool IsScalar() const { return kind == Kind::kScalar; }
  bool IsSequence() const { return kind == Kind::kSequence; }
  bool IsMapping() const { return kind == Kind::kMapping; }
  // Entries gives the number of key-value pairs of a mapping.
  size_t Entries() const { return children.size() / 2; }
  const Node& Key(size_t i) const { return *children[2 * i]; }
  const Node& Value(size_t i) const { return *children[2 * i + 1]; }
  // KeyText is the text of a mapping key: a scalar's text, empty for a null key.
  std::string_view KeyText(size_t i) const { return Key(i).text; }
};

// Where gives "line L, column C: " for messages about the node.
std::string Where(const Node& node);

// KindName names the node's kind for messages: "null", "scalar", "sequence" or "mapping".
std::string_view KindName(const Node& node);

// Document owns the nodes of one parsed document. Root is null when the text held no
// Document at all. Movable; read-only and safe to share between threads once parsed.
class Document {
 public:
  Document() = default;
  const Node* Root() const { return root_; }

 private:
  friend class Builder;
  std::unique_ptr<std::deque<Node>> nodes_ = std::make_unique<std::deque<Node>>();
  const Node* root_ = nullptr;
};

}  // namespace strict_yaml
