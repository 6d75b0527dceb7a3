#pragma once
// The display system: which displays are online and how they lie in the desktop, virtual
// displays that exist only in software, and configuration transactions that place, mirror
// and switch the mode of displays.
//
// Coordinates. Bounds are in points in the global desktop space, y downwards, with the
// main display's top-left corner at (0, 0); other displays may lie at negative points. A
// display's size in pixels is its size in points times its scale (2 in a HiDPI mode, else
// 1). `pixelBounds` says where the display's picture lies in the desktop framebuffer, in
// pixels from the framebuffer's top-left corner: the rectangle that capture reads and
// input injection aims at.
//
// Threads. Every call may come from any thread; a backend serialises them itself.
// Reconfiguration handlers run on a thread of the backend's choosing (the caller's thread
// for changes made in process); a handler re-posts to its own queue before it touches
// state, and never calls back into the display system from inside the call.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Result.h"
#include "base/Signal.h"

namespace orv::platform {

// A display's id, stable while the display is online. 0 means "no display".
using DisplayId = std::uint32_t;

struct PointRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  PointRect insetBy(double d) const { return {x + d, y + d, width - 2 * d, height - 2 * d}; }
  // True when the two rectangles share an area; touching edges do not intersect.
  bool intersects(const PointRect& o) const {
    return width > 0 && height > 0 && o.width > 0 && o.height > 0 && x < o.maxX() && o.x < maxX() &&
           y < o.maxY() && o.y < maxY();
  }
  bool operator==(const PointRect&) const = default;
};

struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PixelRect&) const = default;
};

// One mode of a display. A HiDPI mode has twice as many pixels as points on each axis.
struct DisplayMode {
  int width = 0;   // points
  int height = 0;  // points
  int pixelWidth = 0;
  int pixelHeight = 0;
  double refreshHz = 0;
  bool native = false;  // the panel's own (preferred) resolution

  bool operator==(const DisplayMode&) const = default;
};

struct DisplayInfo {
  DisplayId id = 0;
  std::string name;
  bool builtIn = false;  // the computer's own panel (a laptop's)
  bool main = false;     // carries the desktop's panels and menus; its origin is (0, 0)
  bool isVirtual = false;
  PointRect bounds;
  PixelRect pixelBounds;
  DisplayMode mode;  // the current mode
  // Physical size in millimetres; 0 when the display does not report it.
  double widthMM = 0;
  double heightMM = 0;
  // The display whose picture this one shows, 0 when it shows its own.
  DisplayId mirrors = 0;
  // True when this display mirrors another or another mirrors it.
  bool inMirrorSet = false;
};

// The identity and limits of a virtual display to create.
struct VirtualDisplayDescriptor {
  std::string name;
  std::uint32_t maxPixelsWide = 0;
  std::uint32_t maxPixelsHigh = 0;
  double widthMM = 0;
  double heightMM = 0;
  std::uint32_t vendorId = 0;
  std::uint32_t productId = 0;
  std::uint32_t serialNumber = 0;
  // Called (on a backend thread) when the system ends the display on its own.
  std::function<void()> onTerminated;
};

// A mode offered by a virtual display, given in pixels of its 1x form.
struct VirtualMode {
  int width = 0;
  int height = 0;
  double refreshHz = 60;
};

struct VirtualDisplaySettings {
  // When true each mode of `modes` is also offered in HiDPI form (same size in points,
  // twice the pixels) where that fits into the descriptor's maximum pixel size.
  bool hiDPI = false;
  std::vector<VirtualMode> modes;
};

// The modes a virtual display lists for its settings, in this order: for each mode of
// `settings.modes` its 1x form, then, when hiDPI and it fits, its HiDPI form. A list of
// all modes therefore holds the duplicate low-resolution (1x) modes too.
// (Inline: the backends use it and the sim library sits below this one.)
inline std::vector<DisplayMode> virtualDisplayModes(const VirtualDisplaySettings& settings,
                                                    std::uint32_t maxPixelsWide,
                                                    std::uint32_t maxPixelsHigh) {
  std::vector<DisplayMode> out;
  for (const auto& m : settings.modes) {
    if (m.width <= 0 || m.height <= 0) continue;
    out.push_back({m.width, m.height, m.width, m.height, m.refreshHz, false});
    if (settings.hiDPI && 2 * static_cast<std::int64_t>(m.width) <= maxPixelsWide &&
        2 * static_cast<std::int64_t>(m.height) <= maxPixelsHigh) {
      out.push_back({m.width, m.height, 2 * m.width, 2 * m.height, m.refreshHz, false});
    }
  }
  return out;
}

// A virtual display. It stays online exactly as long as this object lives.
class VirtualDisplayHandle {
 public:
  virtual ~VirtualDisplayHandle() = default;
  virtual DisplayId id() const = 0;
  // Replaces the display's modes; the display then runs in the first listed mode.
  virtual base::Status applySettings(const VirtualDisplaySettings& settings) = 0;
};

// One configuration transaction. Changes take effect together at complete(); an object
// destroyed without complete() changes nothing.
class DisplayConfiguration {
 public:
  virtual ~DisplayConfiguration() = default;
  // Places the display's top-left corner at (x, y) in global points.
  virtual void setOrigin(DisplayId display, int x, int y) = 0;
  // The display shows `mirrorOf`'s picture; mirrorOf 0 makes it show its own again.
  virtual void setMirror(DisplayId display, DisplayId mirrorOf) = 0;
  virtual void setMode(DisplayId display, const DisplayMode& mode) = 0;
  // Applies the changes for this login session only, then moves every display that the
  // transaction did not place and that overlaps another out of the way (right of all
  // others), so that no two displays overlap, mirrors apart. A transaction that fails the
  // backend's checks (an unknown display, a mode it does not have, a mirror of itself)
  // changes nothing; the error says why, in the backend's words. A second complete()
  // fails.
  virtual base::Status complete() = 0;
};

// Flags of a reconfiguration notice.
namespace reconfig {
inline constexpr std::uint32_t kBeginConfiguration = 1u << 0;  // a change is about to happen
inline constexpr std::uint32_t kMoved = 1u << 1;
inline constexpr std::uint32_t kSetMain = 1u << 2;
inline constexpr std::uint32_t kSetMode = 1u << 3;
inline constexpr std::uint32_t kAdded = 1u << 4;
inline constexpr std::uint32_t kRemoved = 1u << 5;
inline constexpr std::uint32_t kMirror = 1u << 6;
inline constexpr std::uint32_t kUnMirror = 1u << 7;
}  // namespace reconfig

using ReconfigurationHandler = std::function<void(DisplayId display, std::uint32_t flags)>;

// Keeps a reconfiguration handler registered for as long as it lives (base/Signal.h). A
// call that is already running on another thread may still finish after the handle has gone.
using DisplaySubscription = base::Subscription;

class DisplaySystem {
 public:
  virtual ~DisplaySystem() = default;

  // The online displays in the system's own order (a parked virtual display included).
  virtual std::vector<DisplayInfo> onlineDisplays() = 0;
  // Every mode of the display, duplicate low-resolution modes included; empty when the
  // display is unknown.
  virtual std::vector<DisplayMode> modes(DisplayId display) = 0;

  // A new virtual display with the descriptor's identity. It has no modes until
  // applySettings() gives it some.
  virtual base::Result<std::unique_ptr<VirtualDisplayHandle>> createVirtualDisplay(
      const VirtualDisplayDescriptor& descriptor) = 0;

  virtual base::Result<std::unique_ptr<DisplayConfiguration>> beginConfiguration() = 0;

  virtual DisplaySubscription addReconfigurationHandler(ReconfigurationHandler handler) = 0;

  // Helpers over onlineDisplays().
  std::optional<DisplayInfo> display(DisplayId id);
  DisplayId mainDisplay();
};

}  // namespace orv::platform
