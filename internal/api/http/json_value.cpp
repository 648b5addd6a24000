#include "internal/api/http/json_value.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <string>

#include "internal/api/http/utf8_replacing_reader.h"

namespace api_http {

namespace {

using json = nlohmann::json;

// wideJson only parses: with long double numbers, a number such as 1e400 under a skipped key
// is read and dropped instead of ending the parse as out of range.
using wideJson = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t,
                                      std::uint64_t, long double>;

// prunedBuilder builds the value of a body from the parser's events, keeping only what the
// shape names (see parseDocument). It keeps the first error and stops the parse with it.
class prunedBuilder {
 public:
  prunedBuilder(json& root, const documentShape& shape) : root_(root), next_(&shape) {}

  bool null() { return value(json(nullptr)); }
  bool boolean(bool v) { return value(json(v)); }
  bool number_integer(wideJson::number_integer_t v) { return value(json(v)); }
  bool number_unsigned(wideJson::number_unsigned_t v) { return value(json(v)); }
  bool number_float(wideJson::number_float_t v, const std::string& text) {
    if (skip_ > 0 || !next_) return value(json());
    if (std::fabs(v) > std::numeric_limits<double>::max()) {
      return fail("number overflow parsing '" + text + "'");
    }
    return value(json(static_cast<double>(v)));
  }
  // Texts are moved out of the parser's buffer: a long one is never held twice.
  bool string(std::string& v) {
    if (skip_ > 0 || !next_) return true;
    return value(json(std::move(v)));
  }
  bool binary(wideJson::binary_t&) { return value(json()); }

  bool key(std::string& k) {
    if (skip_ > 0) return true;
    frame& f = frames_.back();
    next_ = nullptr;
    for (const auto& [name, shape] : f.shape->members) {
      if (equalFold(k, name)) {
        next_ = shape;
        key_ = std::move(k);
        break;
      }
    }
    return true;
  }

  bool start_object(std::size_t) { return start(documentShape::Kind::kObject, json::object()); }
  bool start_array(std::size_t) { return start(documentShape::Kind::kList, json::array()); }
  bool end_object() { return end(); }
  bool end_array() { return end(); }

  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& ex) {
    if (!error_.empty()) return false;  // the builder's own error came first
    error_ = ex.what();
    // The library prefixes its messages with "[json.exception.parse_error.101] ".
    if (const size_t end = error_.find("] ");
        !error_.empty() && error_[0] == '[' && end != std::string::npos) {
      error_.erase(0, end + 2);
    }
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  // frame is an open array or object that is kept, with the shape of its place.
  struct frame {
    json* value;
    const documentShape* shape;
  };

  bool fail(std::string text) {
    error_ = std::move(text);
    return false;
  }

  // place puts a complete value where the parser is: the root, the member just named or the
  // next element of a list. Gives where it went.
  json* place(json v) {
    if (frames_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    json& parent = *frames_.back().value;
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    json& slot = parent[key_];  // a key given twice counts with its last value
    slot = std::move(v);
    return &slot;
  }

  // value handles a scalar: dropped while skipping or under an unknown key, else kept.
  bool value(json v) {
    if (skip_ > 0) return true;
    if (!next_) return true;
    if (!countEntry()) return false;
    place(std::move(v));
    next_ = nextElementShape();
    return true;
  }

  // start opens an array or object: kept and entered when the shape wants this kind, kept
  // empty when it wants another, skipped under an unknown key.
  bool start(documentShape::Kind kind, json empty) {
    if (++depth_ > kMaxJSONDepth) {
      return fail("JSON nesting deeper than " + std::to_string(kMaxJSONDepth) + " levels");
    }
    if (skip_ > 0 || !next_) {
      ++skip_;
      return true;
    }
    if (!countEntry()) return false;
    const documentShape* shape = next_;
    json* kept = place(std::move(empty));
    if (shape->kind != kind) {
      ++skip_;
      return true;
    }
    frames_.push_back({kept, shape});
    next_ = kind == documentShape::Kind::kList ? shape->element : nullptr;
    return true;
  }

  bool end() {
    --depth_;
    if (skip_ > 0) {
      --skip_;
    } else {
      frames_.pop_back();
    }
    // After a skipped or kept container comes the next element of an enclosing list, or a key.
    next_ = nextElementShape();
    return true;
  }

  // countEntry counts a kept element of a list against kMaxListEntries.
  bool countEntry() {
    if (frames_.empty() || !frames_.back().value->is_array()) return true;
    if (++entries_ <= kMaxListEntries) return true;
    return fail("more than " + std::to_string(kMaxListEntries) + " list entries");
  }

  const documentShape* nextElementShape() const {
    if (skip_ > 0) return nullptr;
    if (frames_.empty()) return nullptr;
    const frame& f = frames_.back();
    return f.value->is_array() ? f.shape->element : nullptr;
  }

  json& root_;
  std::vector<frame> frames_;
  const documentShape* next_ = nullptr;  // the shape of the next value; none: skip it
  std::string key_;                      // the key of the next value in a kept object
  size_t skip_ = 0;                      // depth within a container that is skipped
  size_t depth_ = 0;
  size_t entries_ = 0;
  std::string error_;
};

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

base::Result<json> parseDocument(std::string_view text, const documentShape& shape) {
  json root;
  prunedBuilder builder(root, shape);
  bool ok = false;
  try {
    ok = wideJson::sax_parse(utf8ReplacingReader::begin(text), utf8ReplacingReader::end(text),
                             &builder, wideJson::input_format_t::json, /*strict=*/false);
  } catch (const std::exception& ex) {  // out of memory, or a library failure
    return base::Fail(base::Errorf("{}: {}", ErrDecode, ex.what()));
  }
  if (!ok) return base::Fail(base::Errorf("{}: {}", ErrDecode, builder.error()));
  return root;
}

bool equalFold(std::string_view text, std::string_view name) {
  size_t i = 0;
  for (char want : name) {
    if (i >= text.size()) return false;
    const char folded = lower(want);
    if (text.substr(i, 2) == "\xC5\xBF" && folded == 's') {  // LATIN SMALL LETTER LONG S
      i += 2;
    } else if (text.substr(i, 3) == "\xE2\x84\xAA" && folded == 'k') {  // KELVIN SIGN
      i += 3;
    } else if (lower(text[i]) == folded) {
      ++i;
    } else {
      return false;
    }
  }
  return i == text.size();
}

const json* findKey(const json& object, std::string_view key) {
  const auto& members = object.get_ref<const json::object_t&>();
  if (auto it = members.find(key); it != members.end()) return &it->second;
  for (const auto& [name, value] : members) {  // std::map: sorted by bytes
    if (equalFold(name, key)) return &value;
  }
  return nullptr;
}

json* findKey(json& object, std::string_view key) {
  // the lookup itself does not change the object
  return const_cast<json*>(findKey(static_cast<const json&>(object), key));
}

}  // namespace api_http
