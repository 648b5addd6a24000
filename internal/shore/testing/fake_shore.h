// FakeShore: a sender to shore over a fake connection and a fake recorder, for the tests of the
// data services.
#pragma once

#include <string>
#include <utility>

#include "components/amqp_connection/testing/fake_connection.h"
#include "components/metrics/testing/fake_recorder.h"
#include "internal/shore/sender.h"

namespace shore {

// FakeShore holds a Sender for the train with the rolling-stock number, whose sends the
// connection records and whose outcomes the recorder keeps. Thread-safe as its parts are.
struct FakeShore {
  explicit FakeShore(std::string rolling_stock_number = "4711")
      : sender(connection, recorder, std::move(rolling_stock_number)) {}
  FakeShore(const FakeShore&) = delete;
  FakeShore& operator=(const FakeShore&) = delete;

  amqp_connection::FakeConnection connection;
  metrics::testing::FakeAMQPRecorder recorder;
  Sender sender;
};

}  // namespace shore
