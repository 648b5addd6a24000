// Decoder: the lenient decoding of the key space into a configuration record.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "components/base/duration.h"
#include "components/base/error.h"
#include "components/config_loader/scalar.h"
#include "components/config_loader/value.h"

namespace config_loader {

namespace detail {

struct AnyFieldVisitor {
  template <typename M>
  void operator()(std::string_view, M&) const {}
};

template <typename T>
concept Record = requires(T& t) { t.VisitFields(AnyFieldVisitor{}); };

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsVector : std::false_type {};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <typename T>
struct IsTextMap : std::false_type {};
template <typename T, typename C, typename A>
struct IsTextMap<std::map<std::string, T, C, A>> : std::true_type {};

template <typename T>
inline constexpr bool kUnsupported = false;

// FindKey gives the entry of the map whose key equals name exactly, else the first one that
// equals it without regard to case, else null.
const Value* FindKey(const Value::Map& map, std::string_view name);

std::string MemberPath(std::string_view parent, std::string_view key);

}  // namespace detail

// Decoder writes key-space values into a record's members, collecting one error per member
// that cannot be converted (the member keeps its value). Members without a value keep theirs;
// an empty value (YAML null) counts as no value. Not synchronised.
class Decoder {
 public:
  // Decode decodes value into out; path names out in error texts ("" for the root).
  template <typename T>
  void Decode(const Value& value, T& out, const std::string& path) {
    if (value.IsNull()) return;
    if constexpr (detail::Record<T>) {
      DecodeRecord(value, out, path);
    } else if constexpr (detail::IsOptional<T>::value) {
      DecodeOptional(value, out, path);
    } else if constexpr (detail::IsVector<T>::value) {
      DecodeList(value, out, path);
    } else if constexpr (detail::IsTextMap<T>::value) {
      DecodeMap(value, out, path);
    } else if constexpr (std::is_same_v<T, bool>) {
      Assign(ToBool(value), out, path);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
      auto v = ToSigned(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
      if (!v) return Fail(path, v.error());
      out = static_cast<T>(*v);
    } else if constexpr (std::is_integral_v<T>) {
      auto v = ToUnsigned(value, std::numeric_limits<T>::max());
      if (!v) return Fail(path, v.error());
      out = static_cast<T>(*v);
    } else if constexpr (std::is_same_v<T, base::Duration>) {
      Assign(ToDuration(value), out, path);
    } else if constexpr (std::is_base_of_v<std::string, T>) {
      auto v = ToText(value);
      if (!v) return Fail(path, v.error());
      static_cast<std::string&>(out) = std::move(*v);
    } else {
      static_assert(detail::kUnsupported<T>, "no configuration decoding for this member type");
    }
  }

  // Err joins the collected errors, one per line; empty when every member was decoded.
  base::Error Err() const { return base::Join(errors_); }

 private:
  template <typename R, typename T>
  void Assign(R result, T& out, const std::string& path) {
    if (!result) return Fail(path, result.error());
    out = std::move(*result);
  }

  void Fail(const std::string& path, const base::Error& err);
  void FailKind(const std::string& path, const Value& value, std::string_view expected);

  template <typename T>
  void DecodeRecord(const Value& value, T& out, const std::string& path) {
    if (!value.IsMap()) return FailKind(path, value, "a map");
    const Value::Map& map = value.AsMap();
    out.VisitFields([&](std::string_view key, auto& member) {
      if (const Value* found = detail::FindKey(map, key)) {
        Decode(*found, member, detail::MemberPath(path, key));
      }
    });
  }

  template <typename T>
  void DecodeOptional(const Value& value, std::optional<T>& out, const std::string& path) {
    // Decode into a copy so a failed conversion leaves the member as it was.
    T inner = out ? *out : T{};
    size_t before = errors_.size();
    Decode(value, inner, path);
    if (errors_.size() == before) out = std::move(inner);
  }

  template <typename T, typename A>
  void DecodeList(const Value& value, std::vector<T, A>& out, const std::string& path) {
    if (value.IsMap() && value.AsMap().empty()) {
      out.clear();
      return;
    }
    if (!value.IsList()) {
      // A single value stands for a list of one element.
      out.resize(1);
      Decode(value, out[0], path + "[0]");
      return;
    }
    const Value::List& list = value.AsList();
    out.resize(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      Decode(list[i], out[i], path + "[" + std::to_string(i) + "]");
    }
  }

  template <typename T, typename C, typename A>
  void DecodeMap(const Value& value, std::map<std::string, T, C, A>& out, const std::string& path) {
    if (value.IsList() && value.AsList().empty()) return;
    if (!value.IsMap()) return FailKind(path, value, "a map");
    for (const auto& [key, item] : value.AsMap()) {
      T decoded{};
      size_t before = errors_.size();
      Decode(item, decoded, path + "[" + key + "]");
      if (errors_.size() == before) out[key] = std::move(decoded);
    }
  }

  std::vector<base::Error> errors_;
};

}  // namespace config_loader
