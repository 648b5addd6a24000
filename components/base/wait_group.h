// WaitGroup: counts background tasks and waits for them to end.
#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace base {

// WaitGroup counts tasks; Wait blocks until the count is zero. Go runs a task on a thread
// that the group owns and joins. Thread-safe.
class WaitGroup {
 public:
  WaitGroup() = default;
  WaitGroup(const WaitGroup&) = delete;
  WaitGroup& operator=(const WaitGroup&) = delete;
  ~WaitGroup();

  void Add(int n = 1);
  void Done();
  // Wait blocks until the count reaches zero and joins the threads started with Go.
  void Wait();
  // Go runs fn on a new thread, counted from the moment the thread exists, and marks it done
  // when fn returns; an exception that fn throws ends the task and is reported on standard
  // error. When no thread can be created, Go throws std::system_error and counts nothing.
  void Go(std::function<void()> fn);

 private:
  static void RunTask(const std::function<void()>& fn);

  std::mutex mu_;
  std::condition_variable cv_;
  int count_ = 0;                    // guarded by mu_
  std::list<std::jthread> threads_;  // guarded by mu_
};

}  // namespace base
