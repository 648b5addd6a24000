// DocumentCounts: the ingest answers of the last minute, for the status line.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "components/metrics/http_recorder.h"

namespace tovri_vexa {

// DocumentCounts passes every request on to the recorder it wraps and counts, per second of the
// last minute, the documents answered (a request on an ingest route: "unknown" is none) and
// those answered with anything but 200. The wrapped recorder must outlive it. Thread-safe.
class DocumentCounts final : public metrics::HTTPRecorder {
 public:
  using Clock = std::chrono::steady_clock;

  // Minute is what the last minute counted.
  struct Minute {
    uint64_t answered = 0;
    uint64_t failed = 0;
  };

  explicit DocumentCounts(metrics::HTTPRecorder& next) : next_(next) {}

  void RecordHTTPRequest(std::string_view path, std::string_view method, std::string_view source,
                         std::string_view status, Clock::time_point start) override;

  // LastMinute gives the counts of the minute up to now.
  Minute LastMinute(Clock::time_point now = Clock::now()) const;

  // Count counts one answer at now; RecordHTTPRequest counts with it.
  void Count(bool failed, Clock::time_point now);

 private:
  // Second is one second's counts, of the second numbered second since the clock's epoch.
  struct Second {
    int64_t second = -1;
    Minute counts;
  };
  static int64_t SecondOf(Clock::time_point t);

  metrics::HTTPRecorder& next_;
  mutable std::mutex mu_;
  std::array<Second, 60> seconds_{};  // guarded by mu_; a slot per second of the minute
};

}  // namespace tovri_vexa
