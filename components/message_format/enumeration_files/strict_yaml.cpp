/*
 * Reads yaml-cpp nodes into plain and dynamic values and throws Failure at the first broken rule.
 * Metadata hands its mapping to anyValue, which recurses through lists and mappings, reuses
 * Entries for the key checks and leaves single values to scalarValue. Both limits are state of the
 * instance: nodes_ only grows, so the budget is shared by successive calls, while depth_ falls
 * again as each Nesting ends.
 */
#include "components/message_format/enumeration_files/strict_yaml.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "components/dynamic/parse.h"

namespace enumeration_files {

namespace {

std::string where(const YAML::Node& node) {
  const YAML::Mark mark = node.Mark();
  if (mark.is_null()) return "";
  return fmt::format("line {}, column {}: ", mark.line + 1, mark.column + 1);
}

std::string_view kindName(YAML::NodeType::value kind) {
  switch (kind) {
    case YAML::NodeType::Null:
      return "null";
    case YAML::NodeType::Scalar:
      return "scalar";
    case YAML::NodeType::Sequence:
      return "sequence";
    case YAML::NodeType::Map:
      return "mapping";
    default:
      return "undefined value";
  }
}

// yaml-cpp tags an unquoted scalar without an explicit tag "?" and a quoted one "!", which is how
// 5 and "5" are told apart.
bool isPlain(const YAML::Node& node) { return node.Tag() == "?"; }

}  // namespace

StrictYaml::Nesting::Nesting(StrictYaml& yaml, const YAML::Node& node) : yaml_(yaml) {
  if (++yaml_.depth_ > kMaxDepth) {
    // A constructor that throws gets no destructor call, so the level must be taken back here or
    // depth_ would stay one too high. Level 100 passes, level 101 fails.
    --yaml_.depth_;
    throw Failure(
        fmt::format("{}nesting deeper than {} levels (cyclic alias?)", where(node), kMaxDepth));
  }
}

void StrictYaml::count() {
  // Node 100000 passes and the next one throws. A subtree reached through an alias is counted
  // again on each visit.
  if (++nodes_ > kMaxNodes) {
    throw Failure(
        fmt::format("document holds more than {} nodes (excessive aliasing?)", kMaxNodes));
  }
}

void StrictYaml::expectKind(const YAML::Node& node, YAML::NodeType::value kind,
                            std::string_view key) {
  if (node.Type() != kind) {
    throw Failure(fmt::format("{}cannot read a {} as a {} for key \"{}\"", where(node),
                              kindName(node.Type()), kindName(kind), key));
  }
}

std::vector<std::pair<std::string, YAML::Node>> StrictYaml::Entries(
    const YAML::Node& node, std::string_view what,
    std::initializer_list<std::string_view> allowed) {
  std::vector<std::pair<std::string, YAML::Node>> out;
  if (node.IsNull()) return out;
  if (!node.IsMap()) {
    throw Failure(
        fmt::format("{}cannot read a {} as {}", where(node), kindName(node.Type()), what));
  }
  std::map<std::string, int> seen;  // key -> line
  for (const auto& pair : node) {
    count();
    const YAML::Node& key = pair.first;
    if (!key.IsScalar()) {
      throw Failure(
          fmt::format("{}a {} cannot be a key of {}", where(key), kindName(key.Type()), what));
    }
    const std::string& text = key.Scalar();
    // An empty allowed list turns this check off, which is how metadata accepts free keys.
    if (allowed.size() > 0 && std::find(allowed.begin(), allowed.end(), text) == allowed.end()) {
      throw Failure(fmt::format("{}unknown key \"{}\" in {}", where(key), text, what));
    }
    if (auto [it, added] = seen.emplace(text, key.Mark().line + 1); !added) {
      throw Failure(fmt::format("line {}: mapping key \"{}\" already defined at line {}",
                                key.Mark().line + 1, text, it->second));
    }
    out.emplace_back(text, pair.second);
  }
  return out;
}

std::string StrictYaml::Text(const YAML::Node& node, std::string_view key) {
  if (node.IsNull()) return "";
  expectKind(node, YAML::NodeType::Scalar, key);
  return node.Scalar();
}

int64_t StrictYaml::Integer(const YAML::Node& node, std::string_view key) {
  if (node.IsNull()) return 0;
  expectKind(node, YAML::NodeType::Scalar, key);
  // Quoted digits are refused even though they would parse; an explicit integer tag is accepted.
  if (!isPlain(node) && node.Tag() != "tag:yaml.org,2002:int") {
    throw Failure(fmt::format("{}cannot read the text \"{}\" as an integer for key \"{}\"",
                              where(node), node.Scalar(), key));
  }
  base::Result<int64_t> value = dynamic::ParseInteger<int64_t>(node.Scalar());
  if (!value) {
    throw Failure(fmt::format("{}cannot read an integer for key \"{}\": {}", where(node), key,
                              value.error().Text()));
  }
  return *value;
}

dynamic::Map StrictYaml::Metadata(const YAML::Node& node, std::string_view key) {
  if (node.IsNull()) return {};
  expectKind(node, YAML::NodeType::Map, key);
  // expectKind has ensured a mapping, so anyValue returns a Map and Get finds one. The result is
  // copied out before the temporary value dies.
  return *anyValue(node).Get<dynamic::Map>();
}

dynamic::Value StrictYaml::anyValue(const YAML::Node& node) {
  // Entries also counts each key, so the metadata {a: 1} costs three: the mapping, the key and the
  // value.
  count();
  const Nesting nesting(*this, node);
  switch (node.Type()) {
    case YAML::NodeType::Scalar:
      return scalarValue(node);
    case YAML::NodeType::Sequence: {
      dynamic::List list;
      for (const YAML::Node& element : node) list.push_back(anyValue(element));
      return list;
    }
    case YAML::NodeType::Map: {
      dynamic::Map map;
      for (const auto& [key, value] : Entries(node, "metadata", {})) {
        map.emplace_back(dynamic::Value(key), anyValue(value));
      }
      return map;
    }
    default:
      return dynamic::Value();
  }
}

// scalarValue resolves a plain scalar the way YAML's core schema does: null, truth values,
// integers and floats; everything else, and every quoted scalar, is text.
dynamic::Value StrictYaml::scalarValue(const YAML::Node& node) {
  const std::string& text = node.Scalar();
  // This must come before the keyword and empty checks: quoted "null" and "" stay text, while
  // their plain forms become null.
  if (!isPlain(node)) return text;
  if (text == "~" || text == "null" || text == "Null" || text == "NULL") return dynamic::Value();
  if (text == "true" || text == "True" || text == "TRUE") return true;
  if (text == "false" || text == "False" || text == "FALSE") return false;
  if (text.empty()) return dynamic::Value();
  const char first = text.front();
  const bool may_be_number =
      (first >= '0' && first <= '9') || first == '-' || first == '+' || first == '.';
  if (!may_be_number) return text;
  // Signed goes first, so uint64 is used only for integers above 9223372036854775807.
  if (auto i = dynamic::ParseInteger<int64_t>(text)) return *i;
  if (auto u = dynamic::ParseInteger<uint64_t>(text)) return *u;
  std::string number = text;
  for (std::string_view special : {".inf", ".Inf", ".INF", ".nan", ".NaN", ".NAN"}) {
    // Leaves room for one character before the special form, its sign. Erasing the dot turns
    // "-.inf" into "-inf", the spelling handed to ParseFloat64.
    if (number.ends_with(special) && number.size() <= special.size() + 1) {
      number.erase(number.size() - special.size(), 1);
      if (auto f = dynamic::ParseFloat64(number)) return *f;
    }
  }
  // Keeps other spellings, such as hexadecimal, away from the float parser. A date like 2024-01-02
  // gets past this filter, so a refusal by ParseFloat64 falls through to text.
  bool numeric = std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
  });
  if (numeric) {
    if (auto f = dynamic::ParseFloat64(text)) return *f;
  }
  return text;
}

}  // namespace enumeration_files
