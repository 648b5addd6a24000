#include "internal/api/http/json_value.h"

#include <cctype>
#include <exception>
#include <string>

namespace api_http {

namespace {

using json = nlohmann::json;

// boundedDomBuilder builds the value like the library's own DOM builder does, but gives up
// once the nesting passes kMaxJSONDepth and keeps the parse error instead of throwing it.
class boundedDomBuilder {
 public:
  explicit boundedDomBuilder(json& root) : dom_(root, /*allow_exceptions=*/false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& s) {
    return dom_.number_float(v, s);
  }
  bool string(json::string_t& v) { return dom_.string(v); }
  bool binary(json::binary_t& v) { return dom_.binary(v); }
  bool key(json::string_t& v) { return dom_.key(v); }

  bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& ex) {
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
  bool enter() {
    if (++depth_ <= kMaxJSONDepth) return true;
    error_ = "JSON nesting deeper than " + std::to_string(kMaxJSONDepth) + " levels";
    return false;
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  size_t depth_ = 0;
  std::string error_;
};

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

base::Result<json> parseFirstValue(std::string_view text) {
  json root;
  boundedDomBuilder builder(root);
  bool ok = false;
  try {
    ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json,
                         /*strict=*/false);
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
