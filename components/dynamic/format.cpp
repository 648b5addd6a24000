/*
 * Turns a dynamic value into text and names its kind, in both cases by visiting the variant inside
 * it. Format starts with an empty string and passes it to AppendValue, whose Appender adds the
 * text of the held alternative. Lists and maps call AppendValue again for their elements, so a
 * whole tree is written into that one string.
 */
#include "components/dynamic/format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <type_traits>

namespace dynamic {

namespace {

// FormatFloat writes the shortest digits that read back as the same value. Like the usual
// default form of floats, an exponent is used when the decimal exponent is below -4 or at
// least 6 (1e+06, 1.5e-05), plain notation otherwise.
template <typename F>
std::string FormatFloat(F v) {
  // NaN and infinity must leave first: their to_chars text has no exponent for the code below to
  // read.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char sci[64];
  auto sci_end = std::to_chars(sci, sci + sizeof(sci), v, std::chars_format::scientific).ptr;
  std::string_view sci_text(sci, static_cast<size_t>(sci_end - sci));
  // The characters in sci have no terminating null, so the exponent is copied into a string for
  // atoi; "+06" gives 6.
  int exponent = std::atoi(std::string(sci_text.substr(sci_text.find('e') + 1)).c_str());
  // 123456 has exponent 5 and stays plain, 1000000 has 6 and prints as 1e+06; 0.0001 has -4 and
  // stays plain.
  if (v != 0 && (exponent < -4 || exponent >= 6)) return std::string(sci_text);
  char fixed[128];
  auto fixed_end = std::to_chars(fixed, fixed + sizeof(fixed), v, std::chars_format::fixed).ptr;
  return std::string(fixed, fixed_end);
}

std::string FormatUuid(const Uuid& uuid) {
  std::string out;
  for (size_t i = 0; i < uuid.data.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 hex digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += fmt::format("{:02x}", uuid.data[i]);
  }
  return out;
}

// Declared ahead because Appender and AppendValue call each other.
void AppendValue(std::string& out, const Value& value);

// The call operators are const yet can append, since out is a reference to the caller's string.
struct Appender {
  std::string& out;

  void operator()(Null) const { out += "<nil>"; }
  void operator()(bool b) const { out += b ? "true" : "false"; }
  void operator()(int8_t v) const { out += fmt::to_string(static_cast<int>(v)); }
  void operator()(uint8_t v) const { out += fmt::to_string(static_cast<unsigned>(v)); }
  // Takes the integers of 16 to 64 bits; for bool and the 8-bit kinds the plain overloads above
  // are preferred over a template.
  template <typename I>
    requires std::is_integral_v<I>
  void operator()(I v) const {
    out += fmt::to_string(v);
  }
  // Formatted as a float, not widened: 0.1f prints as 0.1, whereas its double value would need
  // many more digits.
  void operator()(float v) const { out += FormatFloat(v); }
  void operator()(double v) const { out += FormatFloat(v); }
  // Text is added without quotes or escapes, so a list of "a b" and a list of "a" and "b" both
  // print as [a b].
  void operator()(const std::string& text) const { out += text; }
  void operator()(const Bytes& bytes) const {
    out += '[';
    for (size_t i = 0; i < bytes.data.size(); ++i) {
      if (i > 0) out += ' ';
      out += fmt::to_string(static_cast<unsigned>(bytes.data[i]));
    }
    out += ']';
  }
  void operator()(const Uuid& uuid) const { out += FormatUuid(uuid); }
  void operator()(const List& list) const {
    out += '[';
    for (size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out += ' ';
      AppendValue(out, list[i]);
    }
    out += ']';
  }
  void operator()(const Map& map) const {
    out += "map[";
    for (size_t i = 0; i < map.size(); ++i) {
      if (i > 0) out += ' ';
      AppendValue(out, map[i].first);
      out += ':';
      AppendValue(out, map[i].second);
    }
    out += ']';
  }
};

void AppendValue(std::string& out, const Value& value) { std::visit(Appender{out}, value.Raw()); }

// One overload for each alternative of the variant; a kind added there needs its own name here.
struct Namer {
  std::string_view operator()(Null) const { return "null"; }
  std::string_view operator()(bool) const { return "bool"; }
  std::string_view operator()(int8_t) const { return "int8"; }
  std::string_view operator()(int16_t) const { return "int16"; }
  std::string_view operator()(int32_t) const { return "int32"; }
  std::string_view operator()(int64_t) const { return "int64"; }
  std::string_view operator()(uint8_t) const { return "uint8"; }
  std::string_view operator()(uint16_t) const { return "uint16"; }
  std::string_view operator()(uint32_t) const { return "uint32"; }
  std::string_view operator()(uint64_t) const { return "uint64"; }
  std::string_view operator()(float) const { return "float32"; }
  std::string_view operator()(double) const { return "float64"; }
  std::string_view operator()(const std::string&) const { return "string"; }
  std::string_view operator()(const Bytes&) const { return "bytes"; }
  std::string_view operator()(const Uuid&) const { return "uuid"; }
  std::string_view operator()(const List&) const { return "list"; }
  std::string_view operator()(const Map&) const { return "map"; }
};

}  // namespace

std::string Format(const Value& value) {
  std::string out;
  AppendValue(out, value);
  return out;
}

// The names are string literals, so the returned view stays valid after the value is gone.
std::string_view TypeName(const Value& value) { return std::visit(Namer{}, value.Raw()); }

}  // namespace dynamic
