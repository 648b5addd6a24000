// Heartbeat: whether each of a server's network threads still comes back to its loop.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace http_server {

// kHeartbeatTick is the longest that a network thread of a server with a heartbeat waits for
// work before it looks for probes: an idle thread answers within it.
inline constexpr auto kHeartbeatTick = std::chrono::milliseconds(100);

// Heartbeat tells its holder whether a server's network threads are stuck. The holder gives it
// to one server at a time (ServerOptions::heartbeat) and probes it from any thread.
//
// The network threads share one io_context, so work posted there proves nothing about any one
// of them: a live thread may run all of it while another is stuck in a handler. Each thread
// answers for itself instead: it looks for probes whenever it comes back to its loop, after
// every handler it runs and at least every kHeartbeatTick while idle, and a probe is answered
// once every thread has looked since it was made. A thread held by a handler that does not
// return never looks, and no other thread can look for it. Thread-safe.
class Heartbeat {
 public:
  // Probe calls answered once each of the server's network threads has come back to its loop
  // after the call, on the last of them to come back; at once, on this thread, when no server
  // runs with the heartbeat or its network threads have ended (none can be stuck). Never
  // blocks; answered must not block either, nor throw.
  void Probe(std::function<void()> answered);

  // The server's side, below (the server that holds the heartbeat).
  // Attach has network threads numbered 0 to threads - 1 answer from now on; the server's
  // thread, before they start.
  void Attach(size_t threads);
  // Asked is the number of probes made so far, which a network thread compares with what it
  // answered last without a lock. Any thread.
  uint64_t Asked() const { return asked_.load(std::memory_order_acquire); }
  // Answer records that network thread `thread` is back in its loop: it has answered every
  // probe made so far, whose number it returns; the probes that every thread has answered are
  // answered here. Network thread `thread`, outside any handler.
  uint64_t Answer(size_t thread);
  // Leave records that network thread `thread` has ended: from now on it counts as answering
  // every probe. Network thread `thread`, on its way out.
  void Leave(size_t thread);

 private:
  static constexpr uint64_t kLeft = UINT64_MAX;

  // Done takes the probes that every network thread has answered (mu_ held).
  std::vector<std::function<void()>> Done();

  std::mutex mu_;
  std::atomic<uint64_t> asked_{0};                     // written under mu_
  std::vector<uint64_t> answered_;                     // guarded by mu_: each thread's last probe
  std::map<uint64_t, std::function<void()>> waiting_;  // guarded by mu_: by probe number
};

}  // namespace http_server
