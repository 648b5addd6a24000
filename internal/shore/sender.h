// Sender: the one way the data services send their messages to shore.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "components/amqp_connection/connection.h"
#include "components/base/context.h"
#include "components/base/error.h"
#include "components/logger/logger.h"
#include "components/metrics/recorder.h"
#include "internal/shore/message.h"

namespace shore {

// Sender puts the envelope of its kind around a message (to and subject the train's address,
// creation-time, lifetime, priority 4, durability for events, the application properties
// "x-generated-by", "sequence", "designation" and for events "tovri-message-type"), sends it on
// the kind's link, logs the outcome as the kind's log lines say and records it once with the
// recorder ("sent_ok" or "sent_nok"). Its errors are the payload's, the rolling-stock number's
// parse error, the message builder's, or the connection's unchanged (ErrSend, ErrNoConnection
// and ErrDestroyed stay testable). Read-only after construction; thread-safe.
class Sender {
 public:
  // The connection and the recorder must outlive the sender.
  Sender(amqp_connection::Connection& connection, metrics::AMQPRecorder& recorder,
         std::string rolling_stock_number);

  // RollingStockNumber is the train's number that the addresses and "designation" carry.
  const std::string& RollingStockNumber() const { return rolling_stock_number_; }

  // CanStart tells whether a message of the kind can be sent now without blocking: the
  // connection is up and the kind's link attached.
  bool CanStart(Kind kind) const;
  // Send sends the message and waits for the outcome.
  base::Error Send(const base::Context& ctx, Message message,
                   std::source_location loc = std::source_location::current()) const;
  // Start is Send for a caller that must not block, after CanStart gave true: done gets what
  // Send would give, once, on the transport's thread (on this one when nothing is sent), after
  // the outcome has been logged and recorded; done must not block.
  void Start(const base::Context& ctx, Message message, amqp_connection::SendDone done,
             std::source_location loc = std::source_location::current()) const;

 private:
  // Route is where and how the messages of one kind go.
  struct Route {
    std::string address;
    amqp_connection::SenderOptions options;  // also the link name, options.name
  };

  // Outcome is what the log lines and the count of one send need, kept while it is under way.
  struct Outcome {
    Kind kind;
    std::string_view enumeration;
    logger::Fields log_fields;
    std::chrono::steady_clock::time_point start;
    std::source_location loc;
  };

  const Route& RouteOf(Kind kind) const;
  base::Result<proton::message> Envelope(Message& message) const;
  static Outcome OutcomeOf(Message& message, std::source_location loc);
  // Report logs the outcome of a send as its kind's log lines say, and counts it.
  void Report(const Outcome& outcome, const base::Error& err) const;
  void Log(const Outcome& outcome, const base::Error& err) const;

  amqp_connection::Connection* connection_;
  metrics::AMQPRecorder* recorder_;
  std::string rolling_stock_number_;
  // designation_ is the rolling-stock number as an unsigned 16-bit number, or why it is not one:
  // then every message fails with that error.
  base::Result<uint16_t> designation_;
  std::array<Route, 3> routes_;  // measurements, counters, events and open events
};

}  // namespace shore
