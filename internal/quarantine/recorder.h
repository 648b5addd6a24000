// Recorder: what the quarantine counts, for the caller's metrics.
#pragma once

#include <cstdint>
#include <string_view>

namespace quarantine {

// The causes for which an entry is dropped, as RecordDropped receives them.
inline constexpr std::string_view kCauseQueueFull = "queue_full";  // the writer's queue was full
inline constexpr std::string_view kCauseTooLarge = "too_large";    // the entry exceeds the limit
inline constexpr std::string_view kCauseWriteFailed = "write_failed";  // disk full, unwritable
inline constexpr std::string_view kCauseShutdown = "shutdown";  // still queued when Stop ended

// Recorder receives the quarantine's counts. Implementations are thread-safe: RecordDropped is
// called on the threads that call Keep as well as on the writer thread.
class Recorder {
 public:
  virtual ~Recorder() = default;
  // RecordKept counts one entry written whole to the directory.
  virtual void RecordKept() = 0;
  // RecordDropped counts one entry that was not kept, for the cause (one of kCause*).
  virtual void RecordDropped(std::string_view cause) = 0;
  // RecordDirectoryBytes sets the directory's size: the bytes of the files of its entries.
  virtual void RecordDirectoryBytes(uint64_t bytes) = 0;
};

}  // namespace quarantine
