// The causes for which the quarantine drops an entry, as its metrics count them.
#pragma once

#include <string_view>

namespace quarantine {

// The causes, as metrics::QuarantineRecorder::RecordQuarantineDropped receives them.
inline constexpr std::string_view kCauseQueueFull = "queue_full";  // the writer's queue was full
inline constexpr std::string_view kCauseTooLarge = "too_large";    // the entry exceeds the limit
inline constexpr std::string_view kCauseWriteFailed = "write_failed";  // disk full, unwritable
inline constexpr std::string_view kCauseShutdown = "shutdown";  // still queued when Stop ended

}  // namespace quarantine
