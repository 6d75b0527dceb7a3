#pragma once
// When the stream window draws: after a change (a picture arrived, the pointer moved, the
// status changed), as soon as possible but at most once per screen refresh; changes that
// come while a draw is due are drawn together by it, and a picture that arrives meanwhile
// waits in the mailbox, replaced by any newer one. So only the newest picture is drawn and
// a slow screen never queues pictures up.
//
// Refreshes are slots of `interval` on the clock: at most one draw starts in each. (Counting
// an interval from the last draw instead would lock onto a stream of the screen's own rate
// one whole refresh late: each picture would arrive just after the previous draw and wait
// for the interval to pass.)
//
// Thread: the queue given at construction, which also runs the draws.

#include <functional>

#include "base/Clock.h"
#include "base/Queue.h"
#include "base/Timer.h"

namespace orv::stream {

class DrawPacer {
 public:
  // `draw` runs on `queue`; `interval` is the screen's refresh period in seconds (0: no limit).
  DrawPacer(base::Queue& queue, base::Clock& clock, double interval, std::function<void()> draw);

  // Something to draw has changed.
  void request();
  void setInterval(double seconds);
  double interval() const { return interval_; }
  // A draw is due (requested and not yet run).
  bool due() const { return timer_.pending(); }

 private:
  void run();

  base::Queue& queue_;
  base::Clock& clock_;
  double interval_;
  std::function<void()> draw_;
  double lastSlot_;  // the slot of the last draw
  base::Timer timer_;
};

}  // namespace orv::stream
