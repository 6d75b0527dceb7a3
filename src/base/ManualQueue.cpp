/*
 * Runs posted tasks and timers on demand against a virtual clock that moves only in advance(). Any
 * thread may post, as the shared state is guarded by one mutex, while tasks run in the thread that
 * calls the run methods. runOne() is the single step beneath the others: posted tasks go first,
 * then timers that are due. Tasks run with the mutex released, so they can post further work
 * themselves.
 */
#include "base/ManualQueue.h"

#include <algorithm>
#include <chrono>

namespace orv::base {

ManualQueue::ManualQueue() : owner_(std::this_thread::get_id()) {}

void ManualQueue::async(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(fn));
  }
  posted_.notify_all();
}

Timer ManualQueue::after(double seconds, std::function<void()> fn) {
  auto state = std::make_shared<internal::TimerState>(std::move(fn));
  {
    std::lock_guard lock(mutex_);
    // The sequence number orders timers with equal times by creation and keeps their keys
    // distinct. A negative delay counts as zero.
    timers_.emplace(std::pair(now_ + (seconds > 0 ? seconds : 0), sequence_++), state);
  }
  posted_.notify_all();
  return Timer(std::move(state));
}

bool ManualQueue::isCurrent() const { return std::this_thread::get_id() == owner_; }

double ManualQueue::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

bool ManualQueue::runOne() {
  std::function<void()> task;
  {
    std::lock_guard lock(mutex_);
    if (!tasks_.empty()) {
      task = std::move(tasks_.front());
      tasks_.pop_front();
    } else {
      // Timers are sorted by time, so the first one that is not yet due ends the search.
      while (!timers_.empty() && timers_.begin()->first.first <= now_) {
        auto state = std::move(timers_.begin()->second);
        timers_.erase(timers_.begin());
        if ((task = state->take())) break;  // skip cancelled ones
      }
      if (!task) return false;
    }
  }
  task();
  return true;
}

void ManualQueue::runPending() {
  while (runOne()) {
  }
}

void ManualQueue::advance(double seconds) {
  double target;
  {
    std::lock_guard lock(mutex_);
    target = now_ + seconds;
  }
  // Work already due runs before the clock moves, so it sees the old time.
  runPending();
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      // Drop cancelled timers so that they do not hold the clock back.
      while (!timers_.empty() && !timers_.begin()->second->pending()) timers_.erase(timers_.begin());
      if (timers_.empty() || timers_.begin()->first.first > target) {
        now_ = target;
        break;
      }
      // The clock stops at each timer in turn, so its handler sees its own time. With timers at 1
      // and 3, advance(2) from 0 runs the first at 1 and ends at 2. A timer set by a handler also
      // runs if it falls within the target.
      now_ = std::max(now_, timers_.begin()->first.first);
    }
    runPending();
  }
  runPending();
}

bool ManualQueue::runUntil(const std::function<bool()>& done, double realSeconds) {
  // Measured in real time and fixed once, so wake-ups do not extend it. The virtual clock stands
  // still here, and timers set for later do not become due by waiting.
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(realSeconds));
  for (;;) {
    runPending();
    if (done()) return true;
    std::unique_lock lock(mutex_);
    // A new timer wakes us too: done() may wait for one to be set.
    if (!posted_.wait_until(lock, deadline,
                            [this, seen = sequence_] { return !tasks_.empty() || sequence_ != seen; })) {
      // runOne() locks the same mutex. Work that arrived just at the deadline still gets a last
      // chance before done() decides.
      lock.unlock();
      runPending();
      return done();
    }
  }
}

std::size_t ManualQueue::pendingTasks() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

std::size_t ManualQueue::pendingTimers() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  // Cancelled timers can remain in the map until a run or advance() drops them, so its size would
  // count too many.
  for (const auto& entry : timers_) n += entry.second->pending() ? 1u : 0u;
  return n;
}

}  // namespace orv::base
