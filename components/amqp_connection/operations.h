// Operations: the sends in flight on a connection, which a teardown waits for.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

#include "components/base/context.h"

namespace amqp_connection {

// Operations counts the operations in flight. Each is a Guard: begun when made, ended when it
// goes, however its scope is left (a return, an exception, a callback that is never called but
// dropped). Thread-safe.
class Operations {
 public:
  class Guard {
   public:
    explicit Guard(Operations& ops) : ops_(&ops) { ops_->Add(); }
    Guard(Guard&& other) noexcept : ops_(std::exchange(other.ops_, nullptr)) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (ops_) ops_->End();
    }

   private:
    Operations* ops_;
  };

  // Begin starts an operation, which ends with the guard.
  Guard Begin() { return Guard(*this); }
  // WaitUntil waits until none is in flight (true) or the time comes (false).
  bool WaitUntil(base::Clock::time_point until) {
    std::unique_lock lock(mu_);
    return cv_.wait_until(lock, until, [this] { return calls_.load() == 0; });
  }
  // Wait waits until none is in flight.
  void Wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return calls_.load() == 0; });
  }

 private:
  // A send takes no lock: only the end of the last one does, to wake a waiting teardown.
  void Add() { ++calls_; }
  void End() {
    if (--calls_ == 0) {
      std::lock_guard lock(mu_);
      cv_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::atomic<int64_t> calls_{0};
};

}  // namespace amqp_connection
