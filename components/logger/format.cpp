#include "components/logger/format.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string_view>

#include "components/logger/quote.h"
#include "components/logger/timestamp.h"

namespace logger {

namespace {

constexpr std::string_view kFieldsPrefix = "fields.";

std::string ToChars(double x, std::chars_format form) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, x, form);
  return std::string(buf, res.ptr);
}

// JsonNumber writes a finite double the way JSON encoders commonly do: shortest digits, plain
// notation for magnitudes from 1e-6 up to 1e21, otherwise an exponent without leading zeros.
std::string JsonNumber(double x) {
  double a = std::fabs(x);
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    std::string s = ToChars(x, std::chars_format::scientific);
    size_t n = s.size();
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
    return s;
  }
  return ToChars(x, std::chars_format::fixed);
}

// TextNumber writes a double in its shortest general form: an exponent below 1e-4 and from
// 1e6 on ("1.5e+06"), plain notation in between.
std::string TextNumber(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "+Inf" : "-Inf";
  if (x == 0) return std::signbit(x) ? "-0" : "0";
  std::string sci = ToChars(x, std::chars_format::scientific);
  int exp = std::atoi(sci.c_str() + sci.find('e') + 1);
  if (exp < -4 || exp >= 6) return sci;
  return ToChars(x, std::chars_format::fixed);
}

std::string JsonValue(const FieldValue& value) {
  std::string out;
  std::visit(
      [&out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          AppendJSONString(out, v);
        } else if constexpr (std::is_same_v<T, bool>) {
          out = v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, double>) {
          // JSON has no NaN or infinities: those are written as text so the line stays valid.
          if (std::isfinite(v)) {
            out = JsonNumber(v);
          } else {
            AppendJSONString(out, TextNumber(v));
          }
        } else {
          out = fmt::format("{}", v);
        }
      },
      value);
  return out;
}

std::string TextValue(const FieldValue& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, double>) {
          return TextNumber(v);
        } else {
          return fmt::format("{}", v);
        }
      },
      value);
}

// SortedFields orders the fields by name in byte order, a name equal to one of the fixed keys
// taking the "fields." prefix. A name given twice keeps its last value.
template <size_t N>
std::map<std::string, const FieldValue*> SortedFields(const Fields& fields,
                                                      const std::string_view (&fixed)[N]) {
  std::map<std::string, const FieldValue*> out;
  for (const Field& f : fields) {
    bool clash = false;
    for (std::string_view key : fixed) clash = clash || f.key == key;
    out[clash ? std::string(kFieldsPrefix) + f.key : f.key] = &f.value;
  }
  return out;
}

void AppendTextPair(std::string& out, std::string_view key, std::string_view value) {
  if (!out.empty()) out += ' ';
  out.append(key);
  out += '=';
  if (NeedsQuoting(value)) {
    AppendQuoted(out, value);
  } else {
    out.append(value);
  }
}

}  // namespace

std::string FormatJSON(const Entry& entry) {
  static constexpr std::string_view kFixed[] = {"@timestamp", "file", "func", "level", "message"};
  std::map<std::string, std::string> keys;
  for (const auto& [name, value] : SortedFields(entry.fields, kFixed))
    keys[name] = JsonValue(*value);
  auto text = [](std::string_view s) {
    std::string out;
    AppendJSONString(out, s);
    return out;
  };
  keys["@timestamp"] = text(FormatTimestamp(entry.time, true));
  if (!entry.file.empty()) keys["file"] = text(entry.file);
  if (!entry.func.empty()) keys["func"] = text(entry.func);
  keys["level"] = text(LevelName(entry.level));
  keys["message"] = text(entry.message);

  std::string out = "{";
  for (const auto& [name, value] : keys) {
    if (out.size() > 1) out += ',';
    AppendJSONString(out, name);
    out += ':';
    out += value;
  }
  out += "}\n";
  return out;
}

std::string FormatText(const Entry& entry, TimestampStyle style) {
  static constexpr std::string_view kFixed[] = {"time", "level", "msg", "func", "file"};
  std::string out;
  AppendTextPair(out, "time", FormatTimestamp(entry.time, style == TimestampStyle::kMilliseconds));
  AppendTextPair(out, "level", LevelName(entry.level));
  if (!entry.message.empty()) AppendTextPair(out, "msg", entry.message);
  if (!entry.func.empty()) AppendTextPair(out, "func", entry.func);
  if (!entry.file.empty()) AppendTextPair(out, "file", entry.file);
  for (const auto& [name, value] : SortedFields(entry.fields, kFixed)) {
    AppendTextPair(out, name, TextValue(*value));
  }
  out += '\n';
  return out;
}

}  // namespace logger
