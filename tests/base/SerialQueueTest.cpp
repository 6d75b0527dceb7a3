/*
 * Checks the queue that runs tasks on a thread of its own, in real time. Results come back through
 * atomics, promises or a final sync(), and waits on promises have a five-second limit so that a
 * lost task fails the test instead of hanging it.
 */
#include "base/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <thread>
#include <vector>

namespace orv::base {
namespace {

TEST(SerialQueue, TasksRunOneAtATimeInPostingOrder) {
  SerialQueue q("orvelline.test");
  std::vector<int> seen;  // touched only on the queue
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  for (int i = 0; i < 2000; ++i) {
    q.async([&, i] {
      // fetch_add returns the count before the increment, so anything but 0 means another task is
      // still inside.
      if (inside.fetch_add(1) != 0) overlapped = true;
      EXPECT_TRUE(q.isCurrent());
      seen.push_back(i);
      inside.fetch_sub(1);
    });
  }
  // Posted last, this returns only after the 2000 tasks before it, which makes it valid to read
  // the vector here without a lock.
  q.sync([] {});
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(seen.size(), 2000u);
  for (int i = 0; i < 2000; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
  EXPECT_FALSE(q.isCurrent());
  EXPECT_EQ(q.label(), "orvelline.test");
}

TEST(SerialQueue, TimerFiresOnTheQueueUnlessCancelled) {
  SerialQueue q("orvelline.test");
  std::promise<bool> fired;
  std::atomic<int> cancelledRan{0};
  Timer cancelled = q.after(0.01, [&] { cancelledRan++; });
  cancelled.cancel();
  Timer t = q.after(0.02, [&] { fired.set_value(q.isCurrent()); });
  auto f = fired.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(f.get());
  // This timer was due before the one just awaited, so it would have run by now had the cancel
  // failed.
  EXPECT_EQ(cancelledRan, 0);
  EXPECT_FALSE(t.pending());
}

TEST(SerialQueue, AbsurdDelaysAreSafe) {
  SerialQueue q("orvelline.test");
  // Such a delay exceeds what an integer clock can count; it must stay pending and not wrap into
  // the past.
  Timer far = q.after(1e308, [] { ADD_FAILURE() << "fired"; });
  EXPECT_TRUE(far.pending());
  std::promise<void> fired;
  // A delay that is not a number has to fire soon rather than never.
  q.after(std::nan(""), [&] { fired.set_value(); }).detach();
  EXPECT_EQ(fired.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST(SerialQueue, DetachedTimerStillFires) {
  SerialQueue q("orvelline.test");
  std::promise<void> fired;
  // Without detach() the temporary handle would cancel the timer at the end of this statement.
  q.after(0.001, [&] { fired.set_value(); }).detach();
  EXPECT_EQ(fired.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

}  // namespace
}  // namespace orv::base
