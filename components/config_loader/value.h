// Value: one node of the layered key space, a tree of maps keyed by text.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace config_loader {

// kMaxDepth bounds the nesting of the key space, so that no input can exhaust the stack of the
// recursive merge, comparison and destruction of values.
inline constexpr int kMaxDepth = 200;

// Value is an empty value, a boolean, a number, a text, a list or a map of texts to values.
// Numbers keep the kind they were read as: signed, unsigned (above the signed range) or
// floating point. A plain value type; not synchronised.
class Value {
 public:
  using List = std::vector<Value>;
  using Map = std::map<std::string, Value>;

  Value() = default;
  explicit Value(bool v) : v_(v) {}
  explicit Value(int64_t v) : v_(v) {}
  explicit Value(uint64_t v) : v_(v) {}
  explicit Value(double v) : v_(v) {}
  explicit Value(std::string v) : v_(std::move(v)) {}
  explicit Value(const char* v) : v_(std::string(v)) {}
  explicit Value(List v) : v_(std::move(v)) {}
  explicit Value(Map v) : v_(std::move(v)) {}

  bool IsNull() const { return std::holds_alternative<std::monostate>(v_); }
  bool IsBool() const { return std::holds_alternative<bool>(v_); }
  bool IsInt() const { return std::holds_alternative<int64_t>(v_); }
  bool IsUint() const { return std::holds_alternative<uint64_t>(v_); }
  bool IsFloat() const { return std::holds_alternative<double>(v_); }
  bool IsText() const { return std::holds_alternative<std::string>(v_); }
  bool IsList() const { return std::holds_alternative<List>(v_); }
  bool IsMap() const { return std::holds_alternative<Map>(v_); }

  bool AsBool() const { return std::get<bool>(v_); }
  int64_t AsInt() const { return std::get<int64_t>(v_); }
  uint64_t AsUint() const { return std::get<uint64_t>(v_); }
  double AsFloat() const { return std::get<double>(v_); }
  const std::string& AsText() const { return std::get<std::string>(v_); }
  const List& AsList() const { return std::get<List>(v_); }
  List& AsList() { return std::get<List>(v_); }
  const Map& AsMap() const { return std::get<Map>(v_); }
  Map& AsMap() { return std::get<Map>(v_); }

  // KindName names the kind for error texts: "null", "bool", "int", "uint", "float", "string",
  // "list" or "map".
  std::string_view KindName() const;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string, List, Map> v_;
};

// Merge lays incoming over into: where both hold a map under a key they are merged key by key,
// recursively; in every other case the incoming value replaces the present one whole.
void Merge(Value& into, Value incoming);

// ValueAtPath gives a map in which the key path (keys joined by ".") leads to the value.
Value ValueAtPath(std::string_view key_path, Value value);

}  // namespace config_loader
