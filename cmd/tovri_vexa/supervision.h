// Supervision: the watchdog's notices and the status line, for the service manager.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tovri_vexa {

// Supervision runs a thread of its own. With a watchdog interval it asks every probe, each half
// interval, to answer on the thread it watches, and tells the service manager that the service
// is alive only when all of them answered within that half: a thread that is stuck stops the
// notices, and the service manager restarts the service. Every status_every it sets the status
// line to what status gives. Without a service manager (NOTIFY_SOCKET unset) it starts nothing.
// Made and ended on the main thread; the probes and status are called on its thread and must
// outlive it.
class Supervision {
 public:
  // Probe asks the watched thread to call answered; it must not block. answered may be called
  // on any thread, at any time, or never.
  using Probe = std::function<void(std::function<void()> answered)>;
  struct NamedProbe {
    std::string name;
    Probe probe;
  };
  using Clock = std::chrono::steady_clock;

  Supervision(std::optional<std::chrono::microseconds> watchdog, std::vector<NamedProbe> probes,
              std::function<std::string()> status, Clock::duration status_every);
  // ~Supervision ends the thread.
  ~Supervision();
  Supervision(const Supervision&) = delete;
  Supervision& operator=(const Supervision&) = delete;

 private:
  // State is shared with the answers, which may come after their round, or after the end.
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool stopping = false;       // guarded by mu
    uint64_t round = 0;          // guarded by mu; the round being asked
    std::vector<bool> answered;  // guarded by mu; by probe, in this round
  };

  void Run(Clock::duration half, Clock::duration status_every);
  // Ask asks every probe and waits until all have answered (true) or until is reached or the
  // supervision ends (false); missing gets the names of those that did not answer.
  bool Ask(Clock::time_point until, std::vector<std::string>& missing);

  const bool watchdog_;
  const std::vector<NamedProbe> probes_;
  const std::function<std::string()> status_;

  const std::shared_ptr<State> state_ = std::make_shared<State>();
  std::thread thread_;  // last: started once everything it reads is set
};

}  // namespace tovri_vexa
