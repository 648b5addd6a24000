// HandlerPool: the threads on which request handlers run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace http_server {

// HandlerPool runs tasks on threads that it starts on demand, up to a maximum: a task finds a
// free thread or gets a new one, so blocking handlers do not queue behind each other until the
// maximum is reached. A thread that has waited idle_timeout for work ends, so a burst does not
// keep its threads. Thread-safe.
class HandlerPool {
 public:
  HandlerPool(size_t max_threads, std::chrono::steady_clock::duration idle_timeout)
      : max_threads_(max_threads), idle_timeout_(idle_timeout) {}
  HandlerPool(const HandlerPool&) = delete;
  HandlerPool& operator=(const HandlerPool&) = delete;
  ~HandlerPool() { Stop(); }

  // Post queues the task.
  void Post(std::function<void()> task);
  // Stop runs the queued tasks to the end and joins the threads; Post must not follow.
  void Stop();
  // Threads gives the number of threads that have not ended.
  size_t Threads();

 private:
  void Work(uint64_t id);

  const size_t max_threads_;
  const std::chrono::steady_clock::duration idle_timeout_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;   // guarded by mu_
  size_t idle_ = 0;                           // guarded by mu_
  bool stopping_ = false;                     // guarded by mu_
  uint64_t next_id_ = 0;                      // guarded by mu_
  std::map<uint64_t, std::jthread> threads_;  // guarded by mu_
  std::vector<std::jthread> ended_;           // guarded by mu_; joined by the next Post
};

}  // namespace http_server
