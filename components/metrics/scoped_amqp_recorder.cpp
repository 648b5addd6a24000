/*
 * Keeps one process-wide pointer to a recorder, which ScopedAMQPRecorder sets and clears and
 * through which the free functions forward each send.
 */
#include "components/metrics/scoped_amqp_recorder.h"

#include <atomic>
#include <cassert>

namespace metrics {

namespace {

std::atomic<AMQPRecorder*> installed{nullptr};

}  // namespace

ScopedAMQPRecorder::ScopedAMQPRecorder(AMQPRecorder& recorder) {
  // In a build without asserts previous is not read, hence the attribute.
  [[maybe_unused]] AMQPRecorder* previous = installed.exchange(&recorder);
  assert(previous == nullptr && "one ScopedAMQPRecorder at a time");
}

// This stores null and does not bring back an earlier recorder.
ScopedAMQPRecorder::~ScopedAMQPRecorder() { installed.store(nullptr); }

void RecordAMQPMetrics(Prefix prefix, std::string_view address, std::string_view message_type,
                       std::string_view label, std::string_view direction,
                       std::chrono::steady_clock::time_point start) {
  // The pointer is loaded once, so the check and the call use the same value.
  if (AMQPRecorder* recorder = installed.load()) {
    recorder->RecordAMQPSend(prefix, address, message_type, label, direction, start);
  }
}

void RecordAMQPMetrics(Prefix prefix, std::string_view address, std::string_view message_type,
                       std::string_view label, std::string_view direction,
                       std::chrono::system_clock::time_point start) {
  // Recorders take a steady start, so the age is carried over: a start 2 s ago becomes steady now
  // minus 2 s.
  auto elapsed = std::chrono::system_clock::now() - start;
  RecordAMQPMetrics(prefix, address, message_type, label, direction,
                    std::chrono::steady_clock::now() -
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(elapsed));
}

}  // namespace metrics
