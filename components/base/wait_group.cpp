#include "components/base/wait_group.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cassert>
#include <exception>
#include <string>
#include <string_view>

namespace base {

WaitGroup::~WaitGroup() { Wait(); }

void WaitGroup::Add(int n) {
  std::lock_guard lock(mu_);
  count_ += n;
  assert(count_ >= 0);
  if (count_ == 0) cv_.notify_all();
}

void WaitGroup::Done() { Add(-1); }

void WaitGroup::Wait() {
  std::list<std::jthread> finished;
  {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return count_ == 0; });
    finished.swap(threads_);
  }
  // Threads that marked themselves done may still be returning; join them here.
  for (auto& t : finished) {
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
  }
}

void WaitGroup::Go(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  // The thread is counted only once it exists: when it cannot be created, the exception leaves
  // here with nothing counted, so Wait cannot wait for a thread that never runs. The new thread
  // cannot mark itself done before the count is raised, as Done takes mu_.
  threads_.emplace_back([this, fn = std::move(fn)] {
    RunTask(fn);
    Done();
  });
  ++count_;
}

void WaitGroup::RunTask(const std::function<void()>& fn) {
  // An exception must not leave the thread (that would end the process); the task is over.
  try {
    fn();
  } catch (const std::exception& e) {
    std::string text = fmt::format("background task ended by an exception: {}\n", e.what());
    (void)!::write(STDERR_FILENO, text.data(), text.size());
  } catch (...) {
    std::string_view text = "background task ended by an exception\n";
    (void)!::write(STDERR_FILENO, text.data(), text.size());
  }
}

}  // namespace base
