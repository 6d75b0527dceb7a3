/*
 * Caches the display list behind a flag that the reconfiguration handler raises, and maps places
 * between framebuffer pixels and global points. Both mappings pick a display with holder() and
 * then scale the offset from its corner. They work on the list passed in, so a caller can use one
 * list for several mappings.
 */
#include "platform/DisplaySnapshot.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace orv::platform {
namespace {

// How far (x, y) lies outside [x0, x0 + w) x [y0, y0 + h); 0 inside.
double distance(double x, double y, double x0, double y0, double w, double h) {
  // At most one side is exceeded on each axis: with x0 = 0 and w = 1920, x = 2000 gives 80 and x =
  // -30 gives 30.
  const double dx = x < x0 ? x0 - x : (x >= x0 + w ? x - (x0 + w) : 0);
  const double dy = y < y0 ? y0 - y : (y >= y0 + h ? y - (y0 + h) : 0);
  return std::hypot(dx, dy);
}

// The display whose rectangle (by `rect`) holds the place, else the nearest one; mirroring
// displays only when nothing else is there.
template <class RectOf>
const DisplayInfo* holder(const std::vector<DisplayInfo>& displays, double x, double y, RectOf rect) {
  const DisplayInfo* best = nullptr;
  double bestDistance = std::numeric_limits<double>::infinity();
  // Pass 0 looks at displays that show their own picture, pass 1 at mirroring ones, and only if
  // pass 0 found none.
  for (int pass = 0; pass < 2 && best == nullptr; ++pass) {
    for (const auto& d : displays) {
      if ((d.mirrors != 0) != (pass == 1)) continue;
      const auto [x0, y0, w, h] = rect(d);
      // Empty rectangles are passed over, so the callers never divide by a zero size.
      if (w <= 0 || h <= 0) continue;
      const double dist = distance(x, y, x0, y0, w, h);
      if (dist < bestDistance) {
        best = &d;
        bestDistance = dist;
      }
    }
  }
  return best;
}

struct Rect {
  double x, y, w, h;
};

}  // namespace

// The flag starts true, so the first displays() call reads the system.
DisplaySnapshot::DisplaySnapshot(std::shared_ptr<DisplaySystem> system)
    : system_(std::move(system)), stale_(std::make_shared<std::atomic<bool>>(true)) {
  subscription_ =
      system_->addReconfigurationHandler([stale = stale_](DisplayId, std::uint32_t) { stale->store(true); });
}

std::vector<DisplayInfo> DisplaySnapshot::displays() {
  // Held during the read too, so a second caller waits for the new list instead of getting the old
  // one.
  std::lock_guard lock(mutex_);
  // Cleared before reading, so that a change during the read makes the next call read again.
  if (stale_->exchange(false)) displays_ = system_->onlineDisplays();
  return displays_;
}

std::optional<DisplayInfo> DisplaySnapshot::display(DisplayId id) {
  for (auto& d : displays()) {
    if (d.id == id) return d;
  }
  return std::nullopt;
}

std::optional<Point> pointOfPixel(const std::vector<DisplayInfo>& displays, double px, double py) {
  const DisplayInfo* d = holder(displays, px, py, [](const DisplayInfo& i) {
    return Rect{static_cast<double>(i.pixelBounds.x), static_cast<double>(i.pixelBounds.y),
                static_cast<double>(i.pixelBounds.width), static_cast<double>(i.pixelBounds.height)};
  });
  // holder() checked only the pixel rectangle; the point rectangle may still be empty.
  if (d == nullptr || d->bounds.width <= 0 || d->bounds.height <= 0) return std::nullopt;
  // With points from 1920, 1440 wide, and pixels from 1920, 2880 wide, pixel 2640 gives 1920 + 720
  // * 1440 / 2880 = 2280. Nothing is clamped: a pixel outside the display gives a point outside
  // it.
  return Point{d->bounds.x + (px - d->pixelBounds.x) * d->bounds.width / d->pixelBounds.width,
               d->bounds.y + (py - d->pixelBounds.y) * d->bounds.height / d->pixelBounds.height};
}

std::optional<Point> pixelOfPoint(const std::vector<DisplayInfo>& displays, Point p) {
  const DisplayInfo* d = holder(displays, p.x, p.y, [](const DisplayInfo& i) {
    return Rect{i.bounds.x, i.bounds.y, i.bounds.width, i.bounds.height};
  });
  if (d == nullptr || d->pixelBounds.width <= 0 || d->pixelBounds.height <= 0) return std::nullopt;
  // The inverse scaling: point 2280 in that layout gives pixel 2640 again. The result keeps its
  // fraction.
  return Point{d->pixelBounds.x + (p.x - d->bounds.x) * d->pixelBounds.width / d->bounds.width,
               d->pixelBounds.y + (p.y - d->bounds.y) * d->pixelBounds.height / d->bounds.height};
}

}  // namespace orv::platform
