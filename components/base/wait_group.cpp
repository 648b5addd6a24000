#include "components/base/wait_group.h"

#include <cassert>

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
  ++count_;
  threads_.emplace_back([this, fn = std::move(fn)] {
    fn();
    Done();
  });
}

}  // namespace base
