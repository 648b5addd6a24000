// Metadata: the file beside a kept body that tells an operator, and a replay, what it was.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "components/base/error.h"
#include "internal/quarantine/keeper.h"

namespace quarantine {

// Metadata is an entry's metadata file read back: the entry without its body. A value.
struct Metadata {
  std::string endpoint;
  int answer = 0;
  std::string reason;
  std::chrono::system_clock::time_point received;  // to the millisecond
  uint64_t size = 0;                               // the body's bytes
};

// EncodeMetadata gives the metadata file of the entry: a JSON object, indented, with
// "endpoint", "answer", "reason", "received" (UTC, RFC 3339 to the millisecond) and "size" (the
// body's bytes), ending in a newline. Bytes of the texts that are not UTF-8 are written as
// U+FFFD. Thread-safe.
std::string EncodeMetadata(const Entry& entry);

// DecodeMetadata reads a metadata file, or says what it lacks. Thread-safe.
base::Result<Metadata> DecodeMetadata(std::string_view text);

// FormatTime writes the instant in UTC to the millisecond: "2026-12-18T09:30:00.123Z", or with
// compact true "20261218T093000.123Z". Thread-safe.
std::string FormatTime(std::chrono::system_clock::time_point time, bool compact = false);

}  // namespace quarantine
