// Completion: the outcome of one operation that the client thread finishes for a waiter.
#pragma once

#include <condition_variable>
#include <mutex>

#include "components/base/context.h"
#include "components/base/error.h"

namespace amqp_connection {

// Completion is finished once, by the client thread, and awaited by the thread that asked for
// the operation. Held by shared pointer, so a waiter that gave up leaves it valid for the late
// outcome. Thread-safe.
class Completion {
 public:
  // Complete records the outcome; only the first call counts. True when it was the first.
  bool Complete(base::Error err = {}) {
    std::lock_guard lock(mu_);
    if (done_) return false;
    done_ = true;
    err_ = std::move(err);
    cv_.notify_all();
    return true;
  }
  bool Done() {
    std::lock_guard lock(mu_);
    return done_;
  }
  // Wait gives the outcome, or the context's error when the context ends first.
  base::Error Wait(const base::Context& ctx) {
    std::unique_lock lock(mu_);
    if (!ctx.Wait(cv_, lock, [this] { return done_; })) {
      base::Error err = ctx.Err();
      return err ? err : base::Error(base::ErrCanceled);
    }
    return err_;
  }

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  bool done_ = false;  // guarded by mu_
  base::Error err_;    // guarded by mu_
};

}  // namespace amqp_connection
