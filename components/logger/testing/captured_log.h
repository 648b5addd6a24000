// CapturedLog: takes the process-wide logger's entries for the lifetime of a test's scope.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "components/logger/logger.h"

namespace logger {

// CapturedLog installs itself as the logger's only output, at the level, for its lifetime and
// keeps the entries in order; its end restores the built-in state (ResetDefaults), so that the
// next test starts from it. One at a time. Thread-safe: entries may come from any thread, also
// after its end, when they are dropped.
class CapturedLog {
 public:
  explicit CapturedLog(Level level = Level::kInfo) {
    SetLevel(level);
    SetOutputs({sink_});
  }
  ~CapturedLog() { ResetDefaults(); }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  // Entries gives the entries so far.
  std::vector<Entry> Entries() const {
    std::lock_guard lock(sink_->mu);
    return sink_->entries;
  }
  // Entries gives the entries of the level so far.
  std::vector<Entry> Entries(Level level) const {
    std::vector<Entry> out;
    for (Entry& e : Entries()) {
      if (e.level == level) out.push_back(std::move(e));
    }
    return out;
  }
  // Messages gives the messages of the entries of the level so far.
  std::vector<std::string> Messages(Level level) const {
    std::vector<std::string> out;
    for (Entry& e : Entries(level)) out.push_back(std::move(e.message));
    return out;
  }
  // Lines gives "level: message" of every entry so far.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const Entry& e : Entries())
      out.push_back(std::string(LevelName(e.level)) + ": " + e.message);
    return out;
  }
  // Take gives the entries so far and forgets them.
  std::vector<Entry> Take() {
    std::lock_guard lock(sink_->mu);
    return std::exchange(sink_->entries, {});
  }
  void Clear() { Take(); }

 private:
  // Sink is shared with the logger, which may still hold it while a late entry is written.
  struct Sink : Output {
    void Write(const Entry& entry) override {
      std::lock_guard lock(mu);
      entries.push_back(entry);
    }
    mutable std::mutex mu;
    std::vector<Entry> entries;  // guarded by mu
  };
  std::shared_ptr<Sink> sink_ = std::make_shared<Sink>();
};

// FieldText gives the text of the entry's first field named key that holds a text, or an empty
// text.
inline std::string FieldText(const Entry& entry, std::string_view key) {
  for (const Field& f : entry.fields) {
    if (f.key != key) continue;
    if (const auto* text = std::get_if<std::string>(&f.value)) return *text;
  }
  return {};
}

}  // namespace logger
