#pragma once
// A queue that runs only when the test says so, with a virtual clock: the main queue of
// unit tests. `advance(120)` runs every timer due in the next 120 virtual seconds in the
// order of their due times (ties in the order they were set), together with the tasks
// those timers post, without any real time passing.
//
// async() and after() may be called from any thread; the tasks run on the thread that
// calls runPending(), advance() or runUntil(), which counts as "on the queue".

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "base/Clock.h"
#include "base/Queue.h"

namespace orv::base {

class ManualQueue final : public Queue, public Clock {
 public:
  ManualQueue();

  void async(std::function<void()> fn) override;
  Timer after(double seconds, std::function<void()> fn) override;
  bool isCurrent() const override;

  // Virtual seconds since the queue was made.
  double now() const override;

  // Runs posted tasks and the timers due now, including those they post, until none is left.
  void runPending();
  // Moves the virtual clock forward by `seconds`, running everything that falls due.
  void advance(double seconds);
  // For tests with real threads behind the queue (sockets): runs tasks as they are posted,
  // without moving the virtual clock, until done() is true or `realSeconds` have passed.
  bool runUntil(const std::function<bool()>& done, double realSeconds = 10);

  std::size_t pendingTasks() const;
  // Timers that have neither run nor been cancelled.
  std::size_t pendingTimers() const;

 private:
  bool runOne();  // one task, or one timer due now; false when there was nothing

  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
  // (due time, sequence) -> timer
  std::map<std::pair<double, std::uint64_t>, std::shared_ptr<internal::TimerState>> timers_;
  std::uint64_t sequence_ = 0;
  double now_ = 0;
  std::thread::id owner_;
};

}  // namespace orv::base
