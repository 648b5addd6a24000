// ScopedAMQPRecorder and RecordAMQPMetrics: how the data services, which record their sends
// through a function rather than a recorder they are given, reach the recorder of the service.
#pragma once

#include <chrono>
#include <string_view>

#include "components/metrics/prefix.h"
#include "components/metrics/recorder.h"

namespace metrics {

// ScopedAMQPRecorder makes recorder the one that RecordAMQPMetrics reaches, from its
// construction to its end. The recorder must outlive it, and every thread that may record must
// have ended before it ends. One at a time; made and ended on the start-up thread.
class ScopedAMQPRecorder {
 public:
  explicit ScopedAMQPRecorder(AMQPRecorder& recorder);
  ~ScopedAMQPRecorder();
  ScopedAMQPRecorder(const ScopedAMQPRecorder&) = delete;
  ScopedAMQPRecorder& operator=(const ScopedAMQPRecorder&) = delete;
};

// RecordAMQPMetrics records one attempt to send an AMQP message with the recorder of the
// ScopedAMQPRecorder that lives (AMQPRecorder::RecordAMQPSend); nothing while none lives.
// Thread-safe.
void RecordAMQPMetrics(Prefix prefix, std::string_view address, std::string_view message_type,
                       std::string_view label, std::string_view direction,
                       std::chrono::steady_clock::time_point start);
// This form takes the start on the system clock.
void RecordAMQPMetrics(Prefix prefix, std::string_view address, std::string_view message_type,
                       std::string_view label, std::string_view direction,
                       std::chrono::system_clock::time_point start);

}  // namespace metrics
