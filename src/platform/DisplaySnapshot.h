#pragma once
// The online displays of a display system, read again only after the system reported a
// change: for the 60-a-second pointer poll and for input, which need the layout of the
// displays far more often than it changes. Any thread.
//
// pointOfPixel() and pixelOfPoint() map between the framebuffer and the global point
// space by the display that holds the pixel or point (a mirroring display stands aside
// for the one it shows); a place outside every display is mapped by the nearest one.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/DisplaySystem.h"
#include "platform/Point.h"

namespace orv::platform {

class DisplaySnapshot {
 public:
  explicit DisplaySnapshot(std::shared_ptr<DisplaySystem> system);
  DisplaySnapshot(const DisplaySnapshot&) = delete;
  DisplaySnapshot& operator=(const DisplaySnapshot&) = delete;

  std::vector<DisplayInfo> displays();
  std::optional<DisplayInfo> display(DisplayId id);

 private:
  std::shared_ptr<DisplaySystem> system_;
  // Shared with the reconfiguration handler, which may still run after we have gone.
  std::shared_ptr<std::atomic<bool>> stale_;
  DisplaySubscription subscription_;
  std::mutex mutex_;
  std::vector<DisplayInfo> displays_;
};

// Framebuffer pixels (x to the right, y downwards; fractions lie inside a pixel) to
// global points and back. None when there is no display.
std::optional<Point> pointOfPixel(const std::vector<DisplayInfo>& displays, double px, double py);
std::optional<Point> pixelOfPoint(const std::vector<DisplayInfo>& displays, Point p);

}  // namespace orv::platform
