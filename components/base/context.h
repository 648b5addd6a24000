// Context: cancellation and an optional deadline shared by a tree of operations.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "components/base/error.h"

namespace base {

inline constexpr Sentinel ErrCanceled{"context canceled"};
inline constexpr Sentinel ErrDeadlineExceeded{"context deadline exceeded"};

using Clock = std::chrono::steady_clock;
using CancelFunc = std::function<void()>;

// Context carries a cancellation signal and an optional deadline. Children end when their
// parent ends. Copies share the same state. Thread-safe.
class Context {
 public:
  // Background is a context that never ends.
  static Context Background();
  // WithCancel gives a child and the function that cancels it (and its children).
  static std::pair<Context, CancelFunc> WithCancel(const Context& parent);
  // WithTimeout gives a child that also ends after the timeout.
  static std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Clock::duration timeout);
  static std::pair<Context, CancelFunc> WithDeadline(const Context& parent,
                                                     Clock::time_point deadline);

  // Err is empty while the context runs, else ErrCanceled or ErrDeadlineExceeded.
  Error Err() const;
  bool Done() const { return static_cast<bool>(Err()); }
  std::optional<Clock::time_point> Deadline() const;
  // Token is requested on cancellation; a deadline alone does not request it (waits below
  // pass the deadline themselves).
  std::stop_token Token() const;

  // SleepFor waits for the duration; false when the context ended first.
  bool SleepFor(Clock::duration d) const;

  // Wait waits on cv until pred holds (true), or the context ends (false).
  template <typename Lock, typename Pred>
  bool Wait(std::condition_variable_any& cv, Lock& lock, Pred pred) const {
    return WaitUntil(cv, lock, Clock::time_point::max(), std::move(pred));
  }
  // WaitUntil waits until pred holds (true), the time passes or the context ends (false).
  template <typename Lock, typename Pred>
  bool WaitUntil(std::condition_variable_any& cv, Lock& lock, Clock::time_point until,
                 Pred pred) const {
    if (auto deadline = Deadline(); deadline && *deadline < until) until = *deadline;
    std::stop_token token = Token();
    if (until == Clock::time_point::max()) return cv.wait(lock, token, std::move(pred));
    return cv.wait_until(lock, token, until, std::move(pred));
  }

 private:
  struct State;
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  static const std::shared_ptr<State>& BackgroundState();
  static std::pair<Context, CancelFunc> Derive(const Context& parent,
                                               std::optional<Clock::time_point> deadline);
  std::shared_ptr<State> state_;
};

}  // namespace base
