// RecordedWaits: a stand-in for the clock of the reconnection loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "components/amqp_connection/amqp_connection.h"
#include "components/base/context.h"
#include "components/base/duration.h"

namespace amqp_connection {

// RecordedWaits records each wait of the reconnection loop and returns at once; the wait after
// the last allowed one ends the loop. The loop may outlive the test's scope, so the state is
// shared with it. Thread-safe.
class RecordedWaits {
 public:
  explicit RecordedWaits(size_t allowed) : state_(std::make_shared<State>()) {
    state_->allowed = allowed;
  }

  // Wait is what NewAMQPConnectionWithDialer takes.
  ReconnectWait Wait() const {
    return [state = state_](const base::Context&, base::Duration delay) {
      std::lock_guard lock(state->mu);
      state->delays.push_back(delay);
      state->cv.notify_all();
      return state->delays.size() <= state->allowed;
    };
  }
  // Delays waits (bounded) until the loop has been ended, and gives every delay asked for.
  std::vector<base::Duration> Delays() const { return Delays(state_->allowed + 1); }
  // Delays(n) waits (bounded) until at least n delays were asked for, and gives them all.
  std::vector<base::Duration> Delays(size_t n) const {
    std::unique_lock lock(state_->mu);
    state_->cv.wait_for(lock, std::chrono::seconds(10), [&] { return state_->delays.size() >= n; });
    return state_->delays;
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    size_t allowed = 0;                  // set before the loop starts
    std::vector<base::Duration> delays;  // guarded by mu
  };
  std::shared_ptr<State> state_;
};

}  // namespace amqp_connection
