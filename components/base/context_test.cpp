/*
 * Checks cancellation and deadlines on parent and child contexts, and that a blocked sleep ends
 * early. It also covers WaitGroup, whose Wait has to hold until tasks started with Go and counts
 * added by hand have finished.
 */
#include "components/base/context.h"

#include <gtest/gtest.h>

#include <thread>

#include "components/base/wait_group.h"

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(ContextTest, CancelEndsChildrenButNotParent) {
  auto [parent, cancel_parent] = Context::WithCancel(Context::Background());
  auto [child, cancel_child] = Context::WithCancel(parent);
  EXPECT_FALSE(child.Err());
  cancel_child();
  EXPECT_TRUE(Is(child.Err(), ErrCanceled));
  EXPECT_FALSE(parent.Err());

  auto [child2, cancel_child2] = Context::WithCancel(parent);
  cancel_parent();
  EXPECT_TRUE(Is(child2.Err(), ErrCanceled));
  EXPECT_TRUE(child2.Token().stop_requested());
  EXPECT_EQ(child2.Err().Text(), "context canceled");
}

TEST(ContextTest, DeadlinePassesToChildrenAndEndsWaits) {
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 20ms);
  auto [child, cancel_child] = Context::WithTimeout(ctx, 1h);
  ASSERT_TRUE(child.Deadline().has_value());
  // The child asked for 1h, but the parent's 20ms deadline is earlier and wins, so the 1h sleep
  // below ends after about 20ms.
  EXPECT_EQ(*child.Deadline(), *ctx.Deadline());
  EXPECT_FALSE(child.SleepFor(1h));
  EXPECT_TRUE(Is(child.Err(), ErrDeadlineExceeded));
  EXPECT_EQ(ctx.Err().Text(), "context deadline exceeded");
}

TEST(ContextTest, CancelWakesAWaiter) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  WaitGroup wg;
  // Starts as true, so the last check passes only if the task ran and stored false.
  bool slept = true;
  wg.Go([&, c = ctx] { slept = c.SleepFor(1h); });
  std::this_thread::sleep_for(10ms);
  cancel();
  // Waiting first makes it correct to read slept, a plain bool written by the other thread.
  wg.Wait();
  EXPECT_FALSE(slept);
}

TEST(ContextTest, SleepForReturnsTrueWhenItRanOut) {
  EXPECT_TRUE(Context::Background().SleepFor(1ms));
}

TEST(WaitGroupTest, WaitBlocksUntilEveryTaskEnded) {
  WaitGroup wg;
  std::atomic<int> done{0};
  for (int i = 0; i < 8; ++i) {
    wg.Go([&] {
      std::this_thread::sleep_for(5ms);
      done.fetch_add(1);
    });
  }
  // Counted before the thread starts, so Wait cannot miss it: 8 tasks plus this one give 9.
  wg.Add(1);
  std::jthread manual([&] {
    std::this_thread::sleep_for(5ms);
    done.fetch_add(1);
    wg.Done();
  });
  wg.Wait();
  EXPECT_EQ(done.load(), 9);
}

}  // namespace
}  // namespace base
