/*
 * Implements cancellation and deadlines as a chain of shared states. Derive builds each child with
 * a strong pointer to its parent, the earlier of the two deadlines and a callback that passes on
 * the parent's stop request. Err reads the flags and the clock, while Token serves waiters that
 * must be woken.
 */
#include "components/base/context.h"

#include <atomic>

namespace base {

struct Context::State {
  std::stop_source source;
  std::optional<Clock::time_point> deadline;
  std::shared_ptr<State> parent;  // keeps the parent's deadline reachable
  std::optional<std::stop_callback<std::function<void()>>> link;
  std::atomic<bool> canceled{false};

  // Cancellation is looked up through the ancestors, because the link stops a child's source
  // without setting its flag.
  bool Canceled() const {
    if (canceled.load(std::memory_order_acquire)) return true;
    return parent != nullptr && parent->Canceled();
  }
};

// Nothing asks the background's source to stop, so one state serves every background context,
// and a context derived from it needs no link to it. Never destroyed: contexts may outlive any
// static.
const std::shared_ptr<Context::State>& Context::BackgroundState() {
  static const auto* state = new std::shared_ptr<State>(std::make_shared<State>());
  return *state;
}

Context Context::Background() { return Context(BackgroundState()); }

std::pair<Context, CancelFunc> Context::Derive(const Context& parent,
                                               std::optional<Clock::time_point> deadline) {
  auto state = std::make_shared<State>();
  state->parent = parent.state_;
  auto parent_deadline = parent.Deadline();
  // The earlier deadline wins: under a parent with 5 seconds left, a request for 10 gets 5 and one
  // for 2 keeps 2.
  if (parent_deadline && (!deadline || *parent_deadline < *deadline)) deadline = parent_deadline;
  state->deadline = deadline;
  std::weak_ptr<State> weak = state;
  if (parent.state_ != BackgroundState()) {
    // The callback is stored in the state itself, so a strong pointer here would form a cycle. If
    // the parent has already been stopped, it runs during emplace and stops the child at once.
    state->link.emplace(parent.state_->source.get_token(), std::function<void()>([weak] {
                          if (auto s = weak.lock()) s->source.request_stop();
                        }));
  }
  CancelFunc cancel = [weak] {
    if (auto s = weak.lock()) {
      // The flag is set first, because request_stop runs callbacks right away and whoever it wakes
      // must already see the cancellation.
      s->canceled.store(true, std::memory_order_release);
      s->source.request_stop();
    }
  };
  return {Context(state), std::move(cancel)};
}

std::pair<Context, CancelFunc> Context::WithCancel(const Context& parent) {
  return Derive(parent, std::nullopt);
}

std::pair<Context, CancelFunc> Context::WithTimeout(const Context& parent,
                                                    Clock::duration timeout) {
  return Derive(parent, Clock::now() + timeout);
}

std::pair<Context, CancelFunc> Context::WithDeadline(const Context& parent,
                                                     Clock::time_point deadline) {
  return Derive(parent, deadline);
}

Error Context::Err() const {
  // Cancellation takes precedence over a deadline that has also passed.
  if (state_->Canceled()) return ErrCanceled;
  if (state_->deadline && Clock::now() >= *state_->deadline) return ErrDeadlineExceeded;
  return {};
}

std::optional<Clock::time_point> Context::Deadline() const { return state_->deadline; }

std::stop_token Context::Token() const { return state_->source.get_token(); }

bool Context::SleepFor(Clock::duration d) const {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  auto until = Clock::now() + d;
  WaitUntil(cv, lock, until, [] { return false; });
  // True means the full time passed and the context is not done.
  return !Done() && Clock::now() >= until;
}

}  // namespace base
