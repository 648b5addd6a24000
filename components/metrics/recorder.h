// AMQPRecorder: what the data services' sender needs of the metrics component.
#pragma once

#include <chrono>
#include <string_view>

#include "components/metrics/prefix.h"

namespace metrics {

// AMQPRecorder counts attempts to send AMQP messages. Implementations are thread-safe.
class AMQPRecorder {
 public:
  virtual ~AMQPRecorder() = default;
  // RecordAMQPSend records one attempt to send an AMQP message of message_type ("measurements",
  // "counters", "events", "openevents") to address: label is the outcome ("sent_ok",
  // "sent_nok"), direction "tx", start the moment the caller began to handle the message.
  virtual void RecordAMQPSend(Prefix prefix, std::string_view address,
                              std::string_view message_type, std::string_view label,
                              std::string_view direction,
                              std::chrono::steady_clock::time_point start) = 0;
};

}  // namespace metrics
