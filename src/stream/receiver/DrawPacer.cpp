/*
 * Limits redraws by cutting the clock into slots: request() arms one timer, and run() notes its
 * slot before drawing.
 */
#include "stream/receiver/DrawPacer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace orv::stream {

DrawPacer::DrawPacer(base::Queue& queue, base::Clock& clock, double interval, std::function<void()> draw)
    : queue_(queue),
      clock_(clock),
      interval_(std::isfinite(interval) ? std::max(interval, 0.0) : 0),
      draw_(std::move(draw)),
      lastSlot_(-std::numeric_limits<double>::infinity()) {}

void DrawPacer::request() {
  if (timer_.pending()) return;  // the draw that is due takes this change along
  const double now = clock_.now();
  double wait = 0;
  // With an interval of 0.25 and the last draw in slot 4, a request at 1.125 is still in slot 4
  // and waits 0.125, until slot 5 begins at 1.25.
  if (interval_ > 0 && std::floor(now / interval_) <= lastSlot_) wait = (lastSlot_ + 1) * interval_ - now;
  timer_ = queue_.after(std::max(0.0, wait), [this] { run(); });
}

void DrawPacer::setInterval(double seconds) {
  interval_ = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0;
}

void DrawPacer::run() {
  lastSlot_ = interval_ > 0 ? std::floor(clock_.now() / interval_) : -std::numeric_limits<double>::infinity();
  if (draw_) draw_();
}

}  // namespace orv::stream
