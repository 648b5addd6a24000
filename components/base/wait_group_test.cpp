#include "components/base/wait_group.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <system_error>

namespace base {
namespace {

using namespace std::chrono_literals;

// WaitsWithin tells whether wg.Wait() returns within the limit; when it does not, the group is
// released with Done so that the test can end.
bool WaitsWithin(WaitGroup& wg, std::chrono::seconds limit) {
  std::promise<void> waited;
  std::future<void> done = waited.get_future();
  std::jthread waiter([&] {
    wg.Wait();
    waited.set_value();
  });
  if (done.wait_for(limit) == std::future_status::ready) return true;
  wg.Done();
  return false;
}

TEST(WaitGroupTest, ThreadThatCannotBeCreatedIsNotCounted) {
  // A default stack far beyond the address space makes every thread creation fail.
  pthread_attr_t saved;
  ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
  pthread_attr_t huge;
  pthread_attr_init(&huge);
  ASSERT_EQ(pthread_attr_setstacksize(&huge, size_t{1} << 60), 0);
  ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
  WaitGroup wg;
  bool threw = false;
  try {
    wg.Go([] {});
  } catch (const std::system_error&) {
    threw = true;
  }
  ASSERT_EQ(pthread_setattr_default_np(&saved), 0);
  pthread_attr_destroy(&huge);
  pthread_attr_destroy(&saved);
  if (!threw) GTEST_SKIP() << "this platform created a thread with an impossible stack";
  EXPECT_TRUE(WaitsWithin(wg, 10s)) << "Wait waits for a thread that was never created";
  std::atomic<bool> ran{false};
  wg.Go([&] { ran = true; });  // the group still works
  wg.Wait();
  EXPECT_TRUE(ran);
}

TEST(WaitGroupTest, ExceptionEndsOnlyItsTask) {
  WaitGroup wg;
  std::atomic<int> done{0};
  wg.Go([] { throw std::runtime_error("task failed"); });
  wg.Go([] { throw 42; });
  wg.Go([&] { done.fetch_add(1); });
  EXPECT_TRUE(WaitsWithin(wg, 10s));
  EXPECT_EQ(done.load(), 1);
}

}  // namespace
}  // namespace base
