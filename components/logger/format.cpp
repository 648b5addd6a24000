#include "components/logger/format.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace logger {

namespace {

std::string valueText(const FieldValue& v) {
  return std::visit(
      [](const auto& x) -> std::string {
        if constexpr (std::is_same_v<std::decay_t<decltype(x)>, std::string>) {
          return x;
        } else {
          return fmt::format("{}", x);
        }
      },
      v);
}

}  // namespace

// Placeholder forms; the exact forms replace these.
std::string FormatJSON(const Entry& entry) {
  std::string out = fmt::format("{{\"level\":\"{}\",\"message\":\"{}\"", LevelName(entry.level),
                                entry.message);
  for (const auto& f : entry.fields) out += fmt::format(",\"{}\":\"{}\"", f.key, valueText(f.value));
  out += "}\n";
  return out;
}

std::string FormatText(const Entry& entry, TimestampStyle) {
  std::string out = fmt::format("level={} msg=\"{}\"", LevelName(entry.level), entry.message);
  for (const auto& f : entry.fields) out += fmt::format(" {}=\"{}\"", f.key, valueText(f.value));
  out += "\n";
  return out;
}

}  // namespace logger
