#include "components/config_loader/yaml_reader.h"

#include <yaml-cpp/yaml.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "components/config_loader/scalar.h"

namespace config_loader {

namespace {

// Aliases let a small document expand into a huge or even cyclic tree; these bounds keep
// such input an error instead of exhausting the stack or the memory.
constexpr size_t kMaxValues = 100'000;

const std::string kStrTag = "tag:yaml.org,2002:str";

// isFloatSyntax tells whether s is [-+]? ( "." digits | digits ( "." digits? )? ) ( [eE] [-+]?
// digits )?, in one pass.
bool isFloatSyntax(std::string_view s) {
  size_t i = 0;
  auto digits = [&] {
    size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - start;
  };
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  size_t whole = digits();
  size_t fraction = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    fraction = digits();
  }
  if (whole == 0 && fraction == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    if (digits() == 0) return false;
  }
  return i == s.size();
}

class converter {
 public:
  base::Result<Value> convert(const YAML::Node& node, int depth) {
    if (depth > kMaxDepth) return fail("the document nests too deeply");
    if (++count_ > kMaxValues) return fail("the document holds too many values");
    switch (node.Type()) {
      case YAML::NodeType::Undefined:
      case YAML::NodeType::Null:
        return Value();
      case YAML::NodeType::Scalar:
        return scalar(node);
      case YAML::NodeType::Sequence:
        return sequence(node, depth);
      case YAML::NodeType::Map:
        return map(node, depth);
    }
    return Value();
  }

 private:
  static base::Result<Value> fail(std::string text) {
    return base::Fail(base::Error::New(std::move(text)));
  }

  static base::Result<Value> scalar(const YAML::Node& node) {
    const std::string& tag = node.Tag();
    // "!" marks a quoted or block scalar: always a text.
    if (tag == "!" || tag == kStrTag) return Value(node.Scalar());
    return ResolvePlainScalar(node.Scalar());
  }

  base::Result<Value> sequence(const YAML::Node& node, int depth) {
    Value::List list;
    for (const auto& item : node) {
      auto v = convert(item, depth + 1);
      if (!v) return v;
      list.push_back(std::move(*v));
    }
    return Value(std::move(list));
  }

  base::Result<Value> map(const YAML::Node& node, int depth) {
    Value::Map out;
    for (const auto& entry : node) {
      const YAML::Node& key = entry.first;
      if (!key.IsScalar() && !key.IsNull()) {
        return fail(fmt::format("line {}: a map key must be a scalar", key.Mark().line + 1));
      }
      std::string name = key.IsNull() ? std::string() : key.Scalar();
      auto v = convert(entry.second, depth + 1);
      if (!v) return v;
      if (!out.emplace(name, std::move(*v)).second) {
        return fail(
            fmt::format("line {}: mapping key \"{}\" already defined", key.Mark().line + 1, name));
      }
    }
    return Value(std::move(out));
  }

  size_t count_ = 0;
};

}  // namespace

Value ResolvePlainScalar(std::string_view text) {
  std::string s(text);
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return Value();
  if (s == "true" || s == "True" || s == "TRUE") return Value(true);
  if (s == "false" || s == "False" || s == "FALSE") return Value(false);
  if (s == ".inf" || s == ".Inf" || s == ".INF" || s == "+.inf" || s == "+.Inf" || s == "+.INF") {
    return Value(std::numeric_limits<double>::infinity());
  }
  if (s == "-.inf" || s == "-.Inf" || s == "-.INF") {
    return Value(-std::numeric_limits<double>::infinity());
  }
  if (s == ".nan" || s == ".NaN" || s == ".NAN")
    return Value(std::numeric_limits<double>::quiet_NaN());
  if (auto lit = ParseIntegerLiteral(s)) {
    if (!lit->negative) {
      if (lit->magnitude <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return Value(static_cast<int64_t>(lit->magnitude));
      }
      return Value(lit->magnitude);
    }
    if (lit->magnitude <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) {
      return Value(lit->magnitude == 0 ? int64_t{0}
                                       : -static_cast<int64_t>(lit->magnitude - 1) - 1);
    }
  }
  if (isFloatSyntax(s)) {
    double f = std::strtod(s.c_str(), nullptr);
    if (std::isfinite(f)) return Value(f);  // an overflowing number stays a text
  }
  return Value(std::move(s));
}

namespace {

base::Error yamlError(const YAML::Exception& e) {
  if (e.mark.is_null()) return base::Error::New(e.msg);
  return base::Error::New(
      fmt::format("line {}, column {}: {}", e.mark.line + 1, e.mark.column + 1, e.msg));
}

}  // namespace

base::Result<Value> ParseYAML(std::string_view text) {
  YAML::Node root;
  try {
    root = YAML::Load(std::string(text));
  } catch (const YAML::Exception& e) {
    return base::Fail(yamlError(e));
  }
  try {
    if (root.IsNull() || !root.IsDefined()) return Value(Value::Map{});
    if (!root.IsMap()) {
      return base::Fail(base::Error::New("the document is not a map of keys to values"));
    }
    return converter().convert(root, 0);
  } catch (const YAML::Exception& e) {
    return base::Fail(yamlError(e));
  }
}

}  // namespace config_loader
