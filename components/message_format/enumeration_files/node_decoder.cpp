/*
 * Turns parsed YAML nodes into text, integers, mappings and dynamic values, and throws Failure
 * with the position of the first node that does not fit. The parser's decode functions walk a
 * mapping with Entries and pass each value to Text, Integer, List or Metadata according to its
 * key. These readers settle null first and then check the kind through ExpectKind, so a key
 * without a value counts as empty and not as an error. Metadata has no fixed layout and goes
 * through AnyValue, which calls itself for nested nodes and leaves scalars to ScalarValue.
 */
#include "components/message_format/enumeration_files/node_decoder.h"

#include <fmt/format.h>

#include <algorithm>

#include "components/strict_yaml/scalar.h"

namespace enumeration_files {

namespace {

using strict_yaml::Where;

// The library function takes a node, so an otherwise unset node carries the wanted kind. This
// gives both halves of a kind mismatch message the same wording.
std::string_view KindName(strict_yaml::Kind kind) {
  strict_yaml::Node probe;
  probe.kind = kind;
  return strict_yaml::KindName(probe);
}

}  // namespace

void NodeDecoder::ExpectKind(const Node& node, strict_yaml::Kind kind, std::string_view key) {
  if (node.kind != kind) {
    throw Failure(fmt::format("{}cannot read a {} as a {} for key \"{}\"", Where(node),
                              strict_yaml::KindName(node), KindName(kind), key));
  }
}

// The result holds views and pointers into the parsed document, not copies, so the document must
// outlive it.
std::vector<std::pair<std::string_view, const NodeDecoder::Node*>> NodeDecoder::Entries(
    const Node& node, std::string_view what, std::initializer_list<std::string_view> allowed) {
  std::vector<std::pair<std::string_view, const Node*>> out;
  if (node.IsNull()) return out;
  if (!node.IsMapping()) {
    throw Failure(
        fmt::format("{}cannot read a {} as {}", Where(node), strict_yaml::KindName(node), what));
  }
  for (size_t i = 0; i < node.Entries(); ++i) {
    const std::string_view text = node.KeyText(i);
    if (allowed.size() > 0 && std::find(allowed.begin(), allowed.end(), text) == allowed.end()) {
      // The position is that of the key, not of its value. The check follows document order, so
      // the first unknown key is the one reported.
      throw Failure(fmt::format("{}unknown key \"{}\" in {}", Where(node.Key(i)), text, what));
    }
    out.emplace_back(text, &node.Value(i));
  }
  return out;
}

// The scalar's written form is returned whatever it would resolve to: an unquoted 4711 gives the
// text "4711".
std::string NodeDecoder::Text(const Node& node, std::string_view key) {
  if (node.IsNull()) return "";
  ExpectKind(node, strict_yaml::Kind::kScalar, key);
  return node.text;
}

int64_t NodeDecoder::Integer(const Node& node, std::string_view key) {
  if (node.IsNull()) return 0;
  ExpectKind(node, strict_yaml::Kind::kScalar, key);
  // The tag is checked before the digits, because a quoted "5" would otherwise parse as a number
  // and be accepted.
  if (node.tag != strict_yaml::Tag::kPlain && node.tag != strict_yaml::Tag::kInt) {
    throw Failure(fmt::format("{}cannot read the text \"{}\" as an integer for key \"{}\"",
                              Where(node), node.text, key));
  }
  base::Result<int64_t> value = strict_yaml::ParseInt64(node.text);
  if (!value) {
    throw Failure(fmt::format("{}cannot read an integer for key \"{}\": {}", Where(node), key,
                              value.error().Text()));
  }
  return *value;
}

dynamic::Map NodeDecoder::Metadata(const Node& node, std::string_view key) {
  if (node.IsNull()) return {};
  ExpectKind(node, strict_yaml::Kind::kMapping, key);
  // ExpectKind has ensured a mapping, for which AnyValue returns a Map, so the pointer from Get
  // can be dereferenced.
  return *AnyValue(node).Get<dynamic::Map>();
}

dynamic::Value NodeDecoder::AnyValue(const Node& node) {
  switch (node.kind) {
    case strict_yaml::Kind::kScalar:
      return ScalarValue(node);
    case strict_yaml::Kind::kSequence: {
      dynamic::List list;
      for (const Node* element : node.children) list.push_back(AnyValue(*element));
      return list;
    }
    case strict_yaml::Kind::kMapping: {
      dynamic::Map map;
      for (size_t i = 0; i < node.Entries(); ++i) {
        // Keys are stored as text even if they look like numbers, and entries keep the order of
        // the document.
        map.emplace_back(dynamic::Value(std::string(node.KeyText(i))), AnyValue(node.Value(i)));
      }
      return map;
    }
    default:
      return dynamic::Value();
  }
}

// ScalarValue resolves a scalar the way YAML's core schema does: null, truth values, integers
// and floats; everything else, and every quoted scalar, is text. An integer beyond 64 bits is
// read as a float, and one beyond that stays text.
dynamic::Value NodeDecoder::ScalarValue(const Node& node) {
  const std::string& text = node.text;
  switch (strict_yaml::Resolve(node)) {
    case strict_yaml::ScalarKind::kNull:
      return dynamic::Value();
    case strict_yaml::ScalarKind::kBool:
      // Any other spelling that resolves to a truth value means false.
      return text == "true" || text == "True" || text == "TRUE";
    case strict_yaml::ScalarKind::kInt:
      if (base::Result<int64_t> i = strict_yaml::ParseInt64(text)) return *i;
      // Reached when the number does not fit int64_t. 18446744073709551615 is kept as an unsigned
      // magnitude; a negative number is excluded because its magnitude alone would lose the sign,
      // and it goes on to the float case.
      if (base::Result<strict_yaml::IntegerValue> u = strict_yaml::ParseInt(text);
          u && !u->negative) {
        return u->magnitude;
      }
      [[fallthrough]];
    case strict_yaml::ScalarKind::kFloat:
      if (base::Result<double> f = strict_yaml::ParseFloat64(text)) return *f;
      return text;
    default:
      return text;
  }
}

}  // namespace enumeration_files
