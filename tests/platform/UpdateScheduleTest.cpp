/*
 * Runs an UpdateSchedule on a hand-driven queue and counts how often it reports a check as due.
 * Each test arms it with the time of the last check, or none, moves the queue and reads due_. The
 * wall time is computed from the queue's time plus jump_, so advancing the queue moves both
 * clocks, while changing jump_ moves only the wall clock.
 */
#include "platform/linux/internal/UpdateSchedule.h"

#include <gtest/gtest.h>

#include "base/ManualQueue.h"

namespace orv::platform::linux_::internal {
namespace {

using namespace std::chrono_literals;
using TimePoint = UpdateSchedule::TimePoint;

constexpr double kDay = 24 * 3600;
constexpr double kHour = 3600;

// The wall clock runs with the queue's virtual clock; `jump` moves it on its own (the
// computer slept, or its clock was set).
class UpdateScheduleTest : public testing::Test {
 protected:
  TimePoint now() const {
    return kStart +
           std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(queue_.now())) +
           jump_;
  }
  TimePoint ago(double seconds) const {
    return now() - std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(seconds));
  }

  static inline const TimePoint kStart = TimePoint(std::chrono::seconds(1'780'000'000));
  base::ManualQueue queue_;
  std::chrono::system_clock::duration jump_{};
  int due_ = 0;
  // Declared last because it is built from queue_ and its callbacks use jump_ and due_; it is also
  // destroyed before them.
  UpdateSchedule schedule_{queue_, [this] { return now(); }, kDay, [this] { ++due_; }};
};

// arm() must not call back before it returns, even when the check is already due; the callback
// comes through the queue.
TEST_F(UpdateScheduleTest, WithoutALastCheckItIsDueRightAfterArmingButNotInsideIt) {
  schedule_.arm(std::nullopt);
  EXPECT_EQ(due_, 0);
  queue_.runPending();
  EXPECT_EQ(due_, 1);
  EXPECT_FALSE(schedule_.armed());
  queue_.advance(3 * kDay);
  EXPECT_EQ(due_, 1) << "one arming, one check";
}

TEST_F(UpdateScheduleTest, DueOneIntervalAfterTheLastCheckToTheSecond) {
  struct Case {
    const char* name;
    double lastCheckAgo;
    double dueIn;
  };
  // An interval of 24 hours minus the 2 already gone leaves 22. A check a week old is overdue and
  // due at once. A last check in the future would put the next one 366 days away, so a whole
  // interval from now is expected instead.
  const Case cases[] = {
      {"two hours ago", 2 * kHour, 22 * kHour},
      {"just now", 0, kDay},
      {"exactly a day ago", kDay, 0},
      {"a week ago", 7 * kDay, 0},
      {"a year in the future (clock set back)", -365 * kDay, kDay},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    due_ = 0;
    // The cases share one schedule and a clock that runs on; ago() counts from the current time,
    // so each arming starts afresh.
    schedule_.arm(ago(c.lastCheckAgo));
    if (c.dueIn > 0) {
      queue_.advance(c.dueIn - 1);
      EXPECT_EQ(due_, 0);
      queue_.advance(1);
    } else {
      queue_.runPending();
    }
    EXPECT_EQ(due_, 1);
  }
}

TEST_F(UpdateScheduleTest, ASleepPastTheDueTimeIsCaughtUpWithinAnHour) {
  schedule_.arm(ago(0));
  queue_.advance(2 * kHour);
  // The wall clock is now 74 hours past the last check, but the queue has seen only 2. The
  // schedule finds out when its own timer wakes it and it reads the wall clock again.
  jump_ = std::chrono::hours(3 * 24);  // the monotonic timer stood still meanwhile
  queue_.advance(UpdateSchedule::kWakeSeconds - 1);
  queue_.advance(1);
  EXPECT_EQ(due_, 1);
}

TEST_F(UpdateScheduleTest, DisarmingAndArmingAgainReplaceThePendingCheck) {
  schedule_.arm(ago(kDay - kHour));
  schedule_.disarm();
  queue_.advance(2 * kDay);
  EXPECT_EQ(due_, 0);

  schedule_.arm(ago(kDay - kHour));
  // The first arming alone would fire after one hour; silence at that point shows that the second
  // replaced it.
  schedule_.arm(ago(0));  // a check was just made: the next is a whole day away
  queue_.advance(kHour);
  EXPECT_EQ(due_, 0);
  queue_.advance(kDay - kHour);
  EXPECT_EQ(due_, 1);
  EXPECT_EQ(queue_.pendingTimers(), 0u);
}

}  // namespace
}  // namespace orv::platform::linux_::internal
