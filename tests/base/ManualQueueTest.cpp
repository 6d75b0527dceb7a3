/*
 * Checks a queue whose clock moves only when the test advances it, so timer order and due times
 * can be asserted exactly. Tasks and due timers run inside advance() or runUntil(), on the calling
 * thread. A timer lives as long as its handle unless it is detached.
 */
#include "base/ManualQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace orv::base {
namespace {

TEST(ManualQueue, TimersRunInDueOrderWithTiesInSettingOrder) {
  ManualQueue q;
  std::vector<std::string> ran;
  Timer late = q.after(3, [&] { ran.push_back("late@" + std::to_string(q.now())); });
  Timer a = q.after(1, [&] { ran.push_back("a"); });
  Timer b = q.after(1, [&] { ran.push_back("b"); });
  q.async([&] { ran.push_back("task"); });

  // No timer is due yet, but advancing also runs posted tasks. The next step ends exactly at 3,
  // which shows that a timer due at the end of the span still runs.
  q.advance(0.5);
  EXPECT_EQ(ran, (std::vector<std::string>{"task"}));
  q.advance(2.5);
  EXPECT_EQ(ran, (std::vector<std::string>{"task", "a", "b", "late@3.000000"}));
  EXPECT_DOUBLE_EQ(q.now(), 3);
}

TEST(ManualQueue, TimerSetByATimerRunsWithinTheSameAdvance) {
  ManualQueue q;
  std::vector<double> at;
  // Declared outside the callback because a local handle would cancel the timer as soon as the
  // callback returned.
  Timer second;
  Timer first = q.after(2, [&] {
    at.push_back(q.now());
    second = q.after(2, [&] { at.push_back(q.now()); });
  });
  q.advance(10);
  // The inner delay counts from the moment the first timer ran, 2 + 2 = 4, not from the end of the
  // advance at 10.
  EXPECT_EQ(at, (std::vector<double>{2, 4}));
  EXPECT_DOUBLE_EQ(q.now(), 10);
  EXPECT_EQ(q.pendingTimers(), 0u);
}

TEST(ManualQueue, CancelledAndDroppedHandlesNeverFire) {
  ManualQueue q;
  int fired = 0;
  Timer cancelled = q.after(1, [&] { ++fired; });
  cancelled.cancel();
  {
    Timer dropped = q.after(1, [&] { ++fired; });
  }
  Timer replaced = q.after(1, [&] { ++fired; });
  replaced = q.after(5, [&] { fired += 10; });
  q.after(1, [&] { fired += 100; }).detach();

  // What remains is the replacement due at 5 and the detached timer due at 1; assigning to a
  // handle cancels the timer it held.
  EXPECT_EQ(q.pendingTimers(), 2u);
  q.advance(1);
  EXPECT_EQ(fired, 100);
  EXPECT_TRUE(replaced.pending());
  q.advance(4);
  EXPECT_EQ(fired, 110);
  EXPECT_FALSE(replaced.pending());
}

TEST(ManualQueue, CancelReleasesWhatTheTaskCaptured) {
  ManualQueue q;
  auto held = std::make_shared<int>(1);
  Timer t = q.after(60, [held] {});
  EXPECT_EQ(held.use_count(), 2);
  t.cancel();
  EXPECT_EQ(held.use_count(), 1);
}

TEST(ManualQueue, RunUntilTakesTasksPostedByOtherThreads) {
  ManualQueue q;
  int got = 0;
  std::thread poster([&] {
    // The counter needs no lock: the other thread only posts, and the increments run on the thread
    // inside runUntil().
    for (int i = 0; i < 100; ++i) q.async([&] { ++got; });
  });
  EXPECT_TRUE(q.runUntil([&] { return got == 100; }, 10));
  poster.join();
  EXPECT_TRUE(q.isCurrent());
  EXPECT_DOUBLE_EQ(q.now(), 0);
}

}  // namespace
}  // namespace orv::base
