// CapturedLog: an output that keeps every entry it receives, for tests that check log lines.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "components/logger/logger.h"

namespace logger {

// CapturedLog keeps the entries written to it in order. Install it with SetOutputs (and
// restore with ResetDefaults). Thread-safe.
class CapturedLog : public Output {
 public:
  void Write(const Entry& entry) override {
    std::lock_guard lock(mu_);
    entries_.push_back(entry);
  }
  // Entries gives the entries so far.
  std::vector<Entry> Entries() const {
    std::lock_guard lock(mu_);
    return entries_;
  }
  // Take gives the entries so far and forgets them.
  std::vector<Entry> Take() {
    std::lock_guard lock(mu_);
    return std::exchange(entries_, {});
  }
  // Messages gives the messages of the entries at the level.
  std::vector<std::string> Messages(Level level) const {
    std::vector<std::string> out;
    for (const Entry& e : Entries()) {
      if (e.level == level) out.push_back(e.message);
    }
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Entry> entries_;  // guarded by mu_
};

}  // namespace logger
