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
      lastDraw_(-std::numeric_limits<double>::infinity()) {}

void DrawPacer::request() {
  if (timer_.pending()) return;  // the draw that is due takes this change along
  const double wait = std::max(0.0, lastDraw_ + interval_ - clock_.now());
  timer_ = queue_.after(wait, [this] { run(); });
}

void DrawPacer::setInterval(double seconds) {
  interval_ = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0;
}

void DrawPacer::run() {
  lastDraw_ = clock_.now();
  if (draw_) draw_();
}

}  // namespace orv::stream
