// JobQueue: the work that other threads hand to a connection's client thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <proton/work_queue.hpp>
#include <vector>

#include "components/amqp_connection/completion.h"
#include "components/base/error.h"

namespace amqp_connection {

// JobQueue queues work for the client thread and wakes it once for every batch. Post and End
// may be called from any thread; Run only on the client thread. A queue is held by shared
// pointer, so that a callback that outlives its connection (a sender's stop callback) can still
// post to it: once the queue has ended, Post refuses and never touches the connection again.
// Thread-safe.
class JobQueue {
 public:
  // Attach gives the queue the client thread's proton work queue, valid until End; jobs posted
  // before it wait for it (client thread).
  void Attach(proton::work_queue* work_queue);
  // Post hands fn to the client thread: an error when the queue has ended, and then fn never
  // runs. A job that is queued either runs, or has done (may be null) failed with the reason
  // the queue ended. An exception from fn finishes done with it.
  base::Error Post(const std::shared_ptr<Completion>& done, std::function<void()> fn);
  // Run runs the jobs queued until now (client thread). Whatever a job throws stays here.
  void Run();
  // End refuses further jobs and fails the queued ones with err; the first reason stays.
  void End(const base::Error& err);
  // Ended is the reason the queue ended; empty while it runs.
  base::Error Ended();

 private:
  struct Job {
    std::shared_ptr<Completion> done;
    std::function<void()> fn;
  };
  // Wake has the client thread run the queue; false when its work queue refused (mu_ held).
  bool Wake();

  std::mutex mu_;
  std::vector<Job> jobs_;                     // guarded by mu_
  base::Error ended_;                         // guarded by mu_
  proton::work_queue* work_queue_ = nullptr;  // guarded by mu_; null until Attach, after End
  bool woken_ = false;                        // guarded by mu_: a Run is on its way
  std::vector<Job> running_;                  // client thread only
};

}  // namespace amqp_connection
