#pragma once
// When the next automatic update check is due: `interval` after the last one began, at
// once when there never was one or the last is older than that.
//
// The wall clock decides, not the queue's timer: the last check's date survives restarts,
// and a monotonic timer stands still while the computer sleeps. The timer only wakes the
// schedule, at most kWakeSeconds apart, to look at the wall clock again, so a check is at
// most that late after the computer slept through its time. A last check that lies in the
// future (the clock was set back) counts as made now.
//
// Thread: the queue's; `due` runs there, once per arming.

#include <chrono>
#include <functional>
#include <optional>

#include "base/Queue.h"
#include "base/Timer.h"

namespace orv::platform::linux_::internal {

class UpdateSchedule {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  using WallClock = std::function<TimePoint()>;

  static constexpr double kWakeSeconds = 3600;

  UpdateSchedule(base::Queue& queue, WallClock wall, double intervalSeconds, std::function<void()> due);

  // Replaces an earlier arming. Even when due now, `due` runs later on the queue, never
  // inside arm().
  void arm(std::optional<TimePoint> lastCheck);
  void disarm();
  bool armed() const { return dueAt_.has_value(); }

 private:
  void wake();

  base::Queue& queue_;
  WallClock wall_;
  std::chrono::duration<double> interval_;
  std::function<void()> due_;
  std::optional<TimePoint> dueAt_;
  base::Timer timer_;
};

}  // namespace orv::platform::linux_::internal
