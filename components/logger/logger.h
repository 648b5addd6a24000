// The process-wide structured logger: levels, named fields, caller reporting, outputs.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "components/base/error.h"

namespace logger {

// Level, from least to most verbose. An output set to a level writes entries of that level
// and every less verbose one.
enum class Level : int { kPanic = 0, kFatal, kError, kWarning, kInfo, kDebug, kTrace };

// ParseLevel reads a level name without regard to case ("warn" and "warning" both name kWarning).
std::optional<Level> ParseLevel(std::string_view name);
// LevelName is the name written in log output ("warning" for kWarning).
std::string_view LevelName(Level level);

using FieldValue = std::variant<std::string, int64_t, uint64_t, double, bool>;

// Field is one named value of an entry. An error is written as its text.
struct Field {
  Field(std::string k, const base::Error& err) : key(std::move(k)), value(err.Text()) {}
  Field(std::string k, const char* v) : key(std::move(k)), value(std::string(v)) {}
  Field(std::string k, std::string v) : key(std::move(k)), value(std::move(v)) {}
  Field(std::string k, std::string_view v) : key(std::move(k)), value(std::string(v)) {}
  Field(std::string k, bool v) : key(std::move(k)), value(v) {}
  Field(std::string k, double v) : key(std::move(k)), value(v) {}
  template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  Field(std::string k, T v) : key(std::move(k)) {
    if constexpr (std::is_signed_v<T>) {
      value = static_cast<int64_t>(v);
    } else {
      value = static_cast<uint64_t>(v);
    }
  }

  std::string key;
  FieldValue value;
};
using Fields = std::vector<Field>;

// Entry is one record as the outputs receive it.
struct Entry {
  Level level = Level::kInfo;
  std::chrono::system_clock::time_point time;
  std::string message;
  std::string func;  // qualified name of the calling function; empty without caller reporting
  std::string file;  // source file and line, "path:line"; empty without caller reporting
  Fields fields;
};

// Output receives every entry that the logger admits and writes those of its own level.
// Implementations are called from any thread and must serialise their own writes.
class Output {
 public:
  virtual ~Output() = default;
  virtual void Write(const Entry& entry) = 0;
};

// Log hands an entry to the process-wide logger. Thread-safe.
void Log(Level level, std::string message, Fields fields = {},
         std::source_location loc = std::source_location::current());

// Log hands a prepared entry to the process-wide logger when its level is admitted: it sets the
// entry's time and, with caller reporting, its func and file (else it empties them), then passes
// it to the outputs. The entry's texts keep their buffers, so that a caller that keeps one entry
// per thread and refills it logs without allocating. Thread-safe for distinct entries.
void Log(Entry& entry, std::source_location loc = std::source_location::current());

inline void Error(std::string message, Fields fields = {},
                  std::source_location loc = std::source_location::current()) {
  Log(Level::kError, std::move(message), std::move(fields), loc);
}
inline void Warning(std::string message, Fields fields = {},
                    std::source_location loc = std::source_location::current()) {
  Log(Level::kWarning, std::move(message), std::move(fields), loc);
}
inline void Info(std::string message, Fields fields = {},
                 std::source_location loc = std::source_location::current()) {
  Log(Level::kInfo, std::move(message), std::move(fields), loc);
}
inline void Debug(std::string message, Fields fields = {},
                  std::source_location loc = std::source_location::current()) {
  Log(Level::kDebug, std::move(message), std::move(fields), loc);
}
inline void Trace(std::string message, Fields fields = {},
                  std::source_location loc = std::source_location::current()) {
  Log(Level::kTrace, std::move(message), std::move(fields), loc);
}
// Fatal logs the entry and ends the process with exit status 1.
[[noreturn]] void Fatal(std::string message, Fields fields = {},
                        std::source_location loc = std::source_location::current());

// Enabled tells whether an entry of the level would be admitted; use it to skip costly
// formatting of debug and trace messages.
bool Enabled(Level level);

// Configuration of the process-wide logger. Thread-safe; meant for start-up and tests.
void SetReportCaller(bool on);
void SetLevel(Level level);
// SetOutputs replaces every output; entries reach them in list order.
void SetOutputs(std::vector<std::shared_ptr<Output>> outputs);
// ResetDefaults restores the built-in state: standard error, default text form, info level.
void ResetDefaults();

}  // namespace logger
