#pragma once
// A queue runs tasks one at a time, in the order they were posted. Components own one
// (a SerialQueue) and touch their state only there; the main queue is the program's main
// thread (Qt's event loop) and, in unit tests, a ManualQueue with a virtual clock.

#include <functional>

#include "base/Timer.h"

namespace orv::base {

class Queue {
 public:
  virtual ~Queue() = default;

  // Runs fn later on this queue. Any thread.
  virtual void async(std::function<void()> fn) = 0;
  // Runs fn on this queue after `seconds` (0 or less: as soon as possible). Any thread.
  // The returned handle cancels the task when it goes; call detach() to keep it alive.
  virtual Timer after(double seconds, std::function<void()> fn) = 0;
  // True when the calling code runs on this queue.
  virtual bool isCurrent() const = 0;

  // The main queue. The program installs its Qt queue at start, the test main a ManualQueue.
  static Queue& main();
  static void setMain(Queue* queue);
};

}  // namespace orv::base
