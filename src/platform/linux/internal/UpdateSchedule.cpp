/*
 * Keeps one due time and a chain of short timers that compare it with the wall clock; arm starts
 * the chain, disarm or reaching the due time ends it.
 */
#include "platform/linux/internal/UpdateSchedule.h"

#include <algorithm>
#include <utility>

namespace orv::platform::linux_::internal {

UpdateSchedule::UpdateSchedule(base::Queue& queue, WallClock wall, double intervalSeconds,
                               std::function<void()> due)
    : queue_(queue), wall_(std::move(wall)), interval_(intervalSeconds), due_(std::move(due)) {}

void UpdateSchedule::arm(std::optional<TimePoint> lastCheck) {
  const TimePoint now = wall_();
  const auto interval = std::chrono::duration_cast<TimePoint::duration>(interval_);
  if (!lastCheck) {
    dueAt_ = now;
  } else {
    dueAt_ = std::min(*lastCheck, now) + interval;
  }
  timer_ = queue_.after(0, [this] { wake(); });
}

void UpdateSchedule::disarm() {
  dueAt_.reset();
  timer_.cancel();
}

void UpdateSchedule::wake() {
  if (!dueAt_) return;
  const std::chrono::duration<double> left = *dueAt_ - wall_();
  if (left.count() <= 0) {
    // Disarmed before the call, so that due_ may arm the schedule again without that being undone.
    disarm();
    due_();
    return;
  }
  // With 2.5 hours left the wakes come after 1, 1 and 0.5 hours.
  timer_ = queue_.after(std::min(left.count(), kWakeSeconds), [this] { wake(); });
}

}  // namespace orv::platform::linux_::internal
