// FakeAMQPRecorder: an AMQPRecorder that keeps what it was asked to record.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "components/metrics/recorder.h"

namespace metrics::testing {

// RecordedSend is one call of RecordAMQPSend.
struct RecordedSend {
  Prefix prefix;
  std::string address;
  std::string message_type;
  std::string label;
  std::string direction;
};

// FakeAMQPRecorder records every send under a lock; thread-safe.
class FakeAMQPRecorder : public AMQPRecorder {
 public:
  void RecordAMQPSend(Prefix prefix, std::string_view address, std::string_view message_type,
                      std::string_view label, std::string_view direction,
                      std::chrono::steady_clock::time_point /*start*/) override {
    std::lock_guard lock(lock_);
    sends_.push_back({prefix, std::string(address), std::string(message_type), std::string(label),
                      std::string(direction)});
  }

  // Sends gives a copy of the sends recorded so far, in order.
  std::vector<RecordedSend> Sends() const {
    std::lock_guard lock(lock_);
    return sends_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<RecordedSend> sends_;  // guarded by lock_
};

}  // namespace metrics::testing
