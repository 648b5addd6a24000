// Value: a dynamically typed value that encodes as its AMQP 1.0 counterpart.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace dynamic {

class Value;

struct Null {
  friend bool operator==(Null, Null) { return true; }
};
struct Bytes {
  std::vector<uint8_t> data;
  friend bool operator==(const Bytes&, const Bytes&) = default;
};
struct Uuid {
  std::array<uint8_t, 16> data{};
  friend bool operator==(const Uuid&, const Uuid&) = default;
};
using List = std::vector<Value>;
// Map keeps its entries in insertion order; keys are values too (texts in this service).
using Map = std::vector<std::pair<Value, Value>>;

// Value holds one of: null, boolean, signed or unsigned integers of 8 to 64 bits, 32- and
// 64-bit floats, text, bytes, UUID, list or map. Each kind maps to one AMQP type (boolean,
// byte, short, int, long, ubyte, ushort, uint, ulong, float, double, string, binary, uuid,
// list, map; null). A plain value type; not synchronised.
class Value {
 public:
  using Variant =
      std::variant<Null, bool, int8_t, int16_t, int32_t, int64_t, uint8_t, uint16_t, uint32_t,
                   uint64_t, float, double, std::string, Bytes, Uuid, List, Map>;

  Value() = default;
  template <typename T>
    requires std::is_constructible_v<Variant, T> && (!std::is_same_v<std::decay_t<T>, Value>) &&
             (!std::is_same_v<std::decay_t<T>, const char*>)
  Value(T v) : v_(std::move(v)) {}                    // NOLINT(google-explicit-constructor)
  Value(const char* text) : v_(std::string(text)) {}  // NOLINT(google-explicit-constructor)

  bool IsNull() const { return std::holds_alternative<Null>(v_); }
  template <typename T>
  bool Holds() const {
    return std::holds_alternative<T>(v_);
  }
  template <typename T>
  const T* Get() const {
    return std::get_if<T>(&v_);
  }
  const Variant& Raw() const { return v_; }

  friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

 private:
  Variant v_;
};

}  // namespace dynamic
