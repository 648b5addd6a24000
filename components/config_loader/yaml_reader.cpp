#include "components/config_loader/yaml_reader.h"

#include <limits>
#include <string>

#include "components/strict_yaml/parse.h"
#include "components/strict_yaml/scalar.h"

namespace config_loader {

namespace {

// A configuration holds a few hundred values; the bound keeps a document whose aliases expand
// into a huge tree an error found after one pass over its text.
constexpr size_t kMaxValues = 100'000;

// NumberValue gives a core-schema integer as a signed value, or as an unsigned one above the
// signed range; beyond 64 bits it is read as a floating-point number, and beyond that it stays
// a text.
Value NumberValue(const std::string& text) {
  if (base::Result<strict_yaml::IntegerValue> lit = strict_yaml::ParseInt(text)) {
    constexpr uint64_t kMax = std::numeric_limits<int64_t>::max();
    if (!lit->negative && lit->magnitude <= kMax)
      return Value(static_cast<int64_t>(lit->magnitude));
    if (!lit->negative) return Value(lit->magnitude);
    if (lit->magnitude <= kMax + 1) {
      return Value(lit->magnitude == 0 ? int64_t{0}
                                       : -static_cast<int64_t>(lit->magnitude - 1) - 1);
    }
  }
  if (base::Result<double> f = strict_yaml::ParseFloat64(text)) return Value(*f);
  return Value(text);  // an overflowing number stays a text
}

Value ScalarValue(const strict_yaml::Node& node) {
  switch (strict_yaml::Resolve(node)) {
    case strict_yaml::ScalarKind::kNull:
      return Value();
    case strict_yaml::ScalarKind::kBool:
      return Value(node.text == "true" || node.text == "True" || node.text == "TRUE");
    case strict_yaml::ScalarKind::kInt:
    case strict_yaml::ScalarKind::kFloat:
      return NumberValue(node.text);
    default:
      return Value(node.text);
  }
}

// Convert turns a node into a value. The parser has bounded the depth and the number of nodes
// reached, so the recursion and the work are bounded too.
Value Convert(const strict_yaml::Node& node) {
  switch (node.kind) {
    case strict_yaml::Kind::kNull:
      return Value();
    case strict_yaml::Kind::kScalar:
      return ScalarValue(node);
    case strict_yaml::Kind::kSequence: {
      Value::List list;
      list.reserve(node.children.size());
      for (const strict_yaml::Node* item : node.children) list.push_back(Convert(*item));
      return Value(std::move(list));
    }
    case strict_yaml::Kind::kMapping: {
      Value::Map map;
      for (size_t i = 0; i < node.Entries(); ++i) {
        map.emplace(std::string(node.KeyText(i)), Convert(node.Value(i)));
      }
      return Value(std::move(map));
    }
  }
  return Value();
}

}  // namespace

Value ResolvePlainScalar(std::string_view text) {
  strict_yaml::Node node;
  node.kind = strict_yaml::Kind::kScalar;
  node.text = std::string(text);
  return ScalarValue(node);
}

base::Result<Value> ParseYAML(std::string_view text) {
  base::Result<strict_yaml::Document> doc =
      strict_yaml::Parse(text, {.max_nodes = kMaxValues, .max_depth = kMaxDepth});
  if (!doc) return base::Fail(doc.error());
  const strict_yaml::Node* root = doc->Root();
  if (root == nullptr || root->IsNull()) return Value(Value::Map{});
  if (!root->IsMapping()) {
    return base::Fail(base::Error::New("the document is not a map of keys to values"));
  }
  return Convert(*root);
}

}  // namespace config_loader
