// CountingRecorder: a recorder of the quarantine's metrics that keeps the counts for tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "components/metrics/quarantine_recorder.h"

namespace quarantine::testing {

// CountingRecorder keeps what it is told: entries kept, dropped by cause, the directory's last
// size and the largest it was ever told. Thread-safe.
class CountingRecorder : public metrics::QuarantineRecorder {
 public:
  void RecordQuarantineKept() override {
    std::lock_guard lock(mu_);
    ++kept_;
  }
  void RecordQuarantineDropped(std::string_view cause) override {
    std::lock_guard lock(mu_);
    ++dropped_[std::string(cause)];
  }
  void RecordQuarantineDirectoryBytes(uint64_t bytes) override {
    std::lock_guard lock(mu_);
    directory_bytes_ = bytes;
    largest_directory_bytes_ = std::max(largest_directory_bytes_, bytes);
  }

  uint64_t Kept() const {
    std::lock_guard lock(mu_);
    return kept_;
  }
  // Dropped gives the drops of the cause.
  uint64_t Dropped(std::string_view cause) const {
    std::lock_guard lock(mu_);
    auto it = dropped_.find(std::string(cause));
    return it == dropped_.end() ? 0 : it->second;
  }
  // Dropped gives the drops of every cause.
  std::map<std::string, uint64_t> Dropped() const {
    std::lock_guard lock(mu_);
    return dropped_;
  }
  uint64_t DirectoryBytes() const {
    std::lock_guard lock(mu_);
    return directory_bytes_;
  }
  uint64_t LargestDirectoryBytes() const {
    std::lock_guard lock(mu_);
    return largest_directory_bytes_;
  }

 private:
  mutable std::mutex mu_;
  uint64_t kept_ = 0;                        // guarded by mu_
  std::map<std::string, uint64_t> dropped_;  // guarded by mu_
  uint64_t directory_bytes_ = 0;             // guarded by mu_
  uint64_t largest_directory_bytes_ = 0;     // guarded by mu_
};

}  // namespace quarantine::testing
