#include "components/logger/logger.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include "components/logger/caller.h"
#include "components/logger/format.h"

namespace logger {

namespace {

// StderrOutput is the built-in output: standard error, default text form.
class StderrOutput : public Output {
 public:
  void Write(const Entry& entry) override {
    std::string line = FormatText(entry, TimestampStyle::kWholeSeconds);
    std::lock_guard lock(mu_);
    (void)!::write(STDERR_FILENO, line.data(), line.size());
  }

 private:
  std::mutex mu_;
};

struct State {
  std::shared_mutex mu;
  Level level = Level::kInfo;                    // guarded by mu
  bool report_caller = false;                    // guarded by mu
  std::vector<std::shared_ptr<Output>> outputs;  // guarded by mu
};

State& SharedState() {
  static State* s = [] {
    auto* st = new State();  // never destroyed: logging may happen during exit
    st->outputs.push_back(std::make_shared<StderrOutput>());
    return st;
  }();
  return *s;
}

}  // namespace

std::optional<Level> ParseLevel(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "panic") return Level::kPanic;
  if (lower == "fatal") return Level::kFatal;
  if (lower == "error") return Level::kError;
  if (lower == "warn" || lower == "warning") return Level::kWarning;
  if (lower == "info") return Level::kInfo;
  if (lower == "debug") return Level::kDebug;
  if (lower == "trace") return Level::kTrace;
  return std::nullopt;
}

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::kPanic:
      return "panic";
    case Level::kFatal:
      return "fatal";
    case Level::kError:
      return "error";
    case Level::kWarning:
      return "warning";
    case Level::kInfo:
      return "info";
    case Level::kDebug:
      return "debug";
    case Level::kTrace:
      return "trace";
  }
  return "unknown";
}

bool Enabled(Level level) {
  State& s = SharedState();
  std::shared_lock lock(s.mu);
  return level <= s.level;
}

void Log(Level level, std::string message, Fields fields, std::source_location loc) {
  State& s = SharedState();
  std::vector<std::shared_ptr<Output>> outputs;
  bool report_caller = false;
  {
    std::shared_lock lock(s.mu);
    if (level > s.level) return;
    outputs = s.outputs;
    report_caller = s.report_caller;
  }
  Entry entry{
      .level = level,
      .time = std::chrono::system_clock::now(),
      .message = std::move(message),
      .func = report_caller ? FunctionName(loc.function_name()) : std::string(),
      .file = report_caller ? fmt::format("{}:{}", loc.file_name(), loc.line()) : std::string(),
      .fields = std::move(fields)};
  for (const auto& out : outputs) out->Write(entry);
}

void Fatal(std::string message, Fields fields, std::source_location loc) {
  Log(Level::kFatal, std::move(message), std::move(fields), loc);
  std::fflush(nullptr);
  std::_Exit(1);
}

void SetReportCaller(bool on) {
  State& s = SharedState();
  std::unique_lock lock(s.mu);
  s.report_caller = on;
}

void SetLevel(Level level) {
  State& s = SharedState();
  std::unique_lock lock(s.mu);
  s.level = level;
}

void SetOutputs(std::vector<std::shared_ptr<Output>> outputs) {
  State& s = SharedState();
  std::unique_lock lock(s.mu);
  s.outputs = std::move(outputs);
}

void ResetDefaults() {
  State& s = SharedState();
  std::unique_lock lock(s.mu);
  s.level = Level::kInfo;
  s.report_caller = false;
  s.outputs = {std::make_shared<StderrOutput>()};
}

}  // namespace logger
