// QuarantineMetrics: what the quarantine of refused documents counts, passed on to the metrics.
#pragma once

#include <cstdint>
#include <string_view>

#include "components/metrics/quarantine_recorder.h"
#include "internal/quarantine/recorder.h"

namespace tovri_vexa {

// QuarantineMetrics records the quarantine's counts in the metrics, which must outlive it.
// Thread-safe as the metrics are.
class QuarantineMetrics final : public quarantine::Recorder {
 public:
  explicit QuarantineMetrics(metrics::QuarantineRecorder& metrics) : metrics_(metrics) {}

  void RecordKept() override { metrics_.RecordQuarantineKept(); }
  void RecordDropped(std::string_view cause) override { metrics_.RecordQuarantineDropped(cause); }
  void RecordDirectoryBytes(uint64_t bytes) override {
    metrics_.RecordQuarantineDirectoryBytes(bytes);
  }

 private:
  metrics::QuarantineRecorder& metrics_;
};

}  // namespace tovri_vexa
