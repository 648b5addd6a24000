// LogCapture: collects the logger's entries while a test runs.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "components/logger/logger.h"

namespace api_http {

// LogCapture replaces the logger's outputs by itself, at debug level, for its lifetime and
// restores the defaults afterwards. Thread-safe.
class LogCapture {
 public:
  LogCapture() {
    logger::SetLevel(logger::Level::kDebug);
    logger::SetOutputs({output_});
  }
  ~LogCapture() { logger::ResetDefaults(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Entries gives the entries of the level written so far.
  std::vector<logger::Entry> Entries(logger::Level level) const {
    std::lock_guard lock(output_->mu);
    std::vector<logger::Entry> out;
    for (const auto& e : output_->entries) {
      if (e.level == level) out.push_back(e);
    }
    return out;
  }
  void Clear() {
    std::lock_guard lock(output_->mu);
    output_->entries.clear();
  }

  // Field gives the text of the entry's field, or an empty text.
  static std::string Field(const logger::Entry& entry, std::string_view key) {
    for (const auto& f : entry.fields) {
      if (f.key == key) {
        if (const auto* text = std::get_if<std::string>(&f.value)) return *text;
      }
    }
    return {};
  }

 private:
  struct output : logger::Output {
    void Write(const logger::Entry& entry) override {
      std::lock_guard lock(mu);
      entries.push_back(entry);
    }
    mutable std::mutex mu;
    std::vector<logger::Entry> entries;  // guarded by mu
  };
  std::shared_ptr<output> output_ = std::make_shared<output>();
};

}  // namespace api_http
