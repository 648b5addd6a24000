/*
 * Runs a loop on one background thread, in rounds that each send out the probes, wait for their
 * answers and then send the notices that are due. Answers arrive from other threads through a
 * mutex-guarded state, whose condition variable also carries the destructor's request to stop.
 */
#include "cmd/tovri_vexa/supervision.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

#include "cmd/tovri_vexa/service_manager.h"
#include "components/logger/logger.h"

namespace tovri_vexa {

Supervision::Supervision(std::optional<std::chrono::microseconds> watchdog,
                         std::vector<NamedProbe> probes, std::function<std::string()> status,
                         Clock::duration status_every)
    : watchdog_(watchdog.has_value()), probes_(std::move(probes)), status_(std::move(status)) {
  if (std::getenv("NOTIFY_SOCKET") == nullptr) return;
  // A watchdog of 200ms gives rounds of 100ms. The status is looked at once a round, so a
  // status_every of 50ms still yields about one status per 100ms.
  const Clock::duration half = watchdog ? Clock::duration(*watchdog) / 2 : status_every;
  thread_ = std::thread([this, half, status_every] { Run(half, status_every); });
}

Supervision::~Supervision() {
  {
    std::lock_guard lock(state_->mu);
    // Set under the mutex, so the thread cannot miss the wake-up between testing the flag and
    // going to sleep.
    state_->stopping = true;
  }
  state_->cv.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool Supervision::Ask(Clock::time_point until, std::vector<std::string>& missing) {
  uint64_t round = 0;
  {
    std::lock_guard lock(state_->mu);
    round = ++state_->round;
    state_->answered.assign(probes_.size(), false);
  }
  for (size_t i = 0; i < probes_.size(); ++i) {
    // The mutex is not held here, because a probe may answer at once and the answer locks it. The
    // answer holds its own reference to the state, not this, so it may still run after the
    // supervision is gone.
    probes_[i].probe([state = state_, round, i] {
      {
        std::lock_guard lock(state->mu);
        if (state->round != round) return;  // too late for its round
        state->answered[i] = true;
      }
      state->cv.notify_all();
    });
  }
  std::unique_lock lock(state_->mu);
  auto all = [&] {
    return std::all_of(state_->answered.begin(), state_->answered.end(), [](bool a) { return a; });
  };
  state_->cv.wait_until(lock, until, [&] { return state_->stopping || all(); });
  // Also true when a stop ended the wait but every answer was in, so Run tests stopping itself
  // before it notifies.
  if (all()) return true;
  missing.clear();
  for (size_t i = 0; i < probes_.size(); ++i) {
    if (!state_->answered[i]) missing.push_back(probes_[i].name);
  }
  return false;
}

void Supervision::Run(Clock::duration half, Clock::duration status_every) {
  Clock::time_point next_status = Clock::now();
  bool stuck = false;
  std::vector<std::string> missing;
  while (true) {
    // Fixed before asking, so waiting for answers uses up part of the round: with a half of 100ms
    // and answers after 5ms, the wait at the end lasts about 95ms.
    const Clock::time_point round_end = Clock::now() + half;
    if (watchdog_) {
      const bool answered = Ask(round_end, missing);
      {
        std::lock_guard lock(state_->mu);
        if (state_->stopping) return;
      }
      if (answered) {
        NotifyWatchdog();
        if (stuck) logger::Info("watchdog: every thread answers again");
        stuck = false;
      } else if (!stuck) {
        // Remembered so that a lasting stall is logged once, not every round.
        stuck = true;
        logger::Error(
            fmt::format("watchdog: {} did not answer in time; the service manager is "
                        "no longer told that the service is alive",
                        fmt::join(missing, ", ")));
      }
    }
    if (Clock::now() >= next_status) {
      NotifyStatus(status_());
      next_status = Clock::now() + status_every;
    }
    std::unique_lock lock(state_->mu);
    if (state_->cv.wait_until(lock, round_end, [this] { return state_->stopping; })) return;
  }
}

}  // namespace tovri_vexa
