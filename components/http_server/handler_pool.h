// handlerPool: the threads on which request handlers run.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace http_server {

// handlerPool runs tasks on threads that it starts on demand, up to a maximum: a task finds a
// free thread or gets a new one, so blocking handlers do not queue behind each other until the
// maximum is reached. Threads stay for the life of the pool. Thread-safe.
class handlerPool {
 public:
  explicit handlerPool(size_t max_threads) : max_threads_(max_threads) {}
  handlerPool(const handlerPool&) = delete;
  handlerPool& operator=(const handlerPool&) = delete;
  ~handlerPool() { Stop(); }

  // Post queues the task.
  void Post(std::function<void()> task);
  // Stop runs the queued tasks to the end and joins the threads; Post must not follow.
  void Stop();

 private:
  void work();

  const size_t max_threads_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;  // guarded by mu_
  size_t idle_ = 0;                          // guarded by mu_
  bool stopping_ = false;                    // guarded by mu_
  std::vector<std::jthread> threads_;        // guarded by mu_
};

}  // namespace http_server
