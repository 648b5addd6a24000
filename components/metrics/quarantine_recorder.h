// QuarantineRecorder: what a quarantine of refused documents counts, for the metrics component.
#pragma once

#include <cstdint>
#include <string_view>

namespace metrics {

// QuarantineRecorder counts the entries of a quarantine, the directory where refused documents
// are kept. Implementations are thread-safe.
class QuarantineRecorder {
 public:
  virtual ~QuarantineRecorder() = default;
  // RecordQuarantineKept counts one entry kept.
  virtual void RecordQuarantineKept() = 0;
  // RecordQuarantineDropped counts one entry that could not be kept, for the cause
  // ("queue_full", "too_large", "write_failed", "shutdown").
  virtual void RecordQuarantineDropped(std::string_view cause) = 0;
  // RecordQuarantineDirectoryBytes sets the size of the quarantine's entries on disk.
  virtual void RecordQuarantineDirectoryBytes(uint64_t bytes) = 0;
};

}  // namespace metrics
