#pragma once
// Parked virtual displays. When a sending session ends without the user asking for it,
// its virtual display is parked here instead of destroyed; a session that starts again
// soon with the same stream size takes it back. A parked display expires 20 s after it was
// parked, or later in steps of 10 s while the hold condition answers true. At most
// kMaxDisplays are parked; parking one more destroys the oldest.
//
// Everything here runs on the main queue; the expiries are timers there, so they never
// overlap park() or take().

#include <functional>
#include <memory>
#include <string>

#include "stream/sender/VirtualDisplay.h"

namespace orv::stream {

class VirtualDisplayCache {
 public:
  VirtualDisplayCache() = delete;

  // Keeps a display that its session no longer uses; it leaves the arrangement.
  static void park(std::shared_ptr<VirtualDisplay> vd);
  // A parked display of exactly this pixel size and HiDPI flag, preferring one of this
  // name, the oldest first; empty when none fits. It rejoins the arrangement at the end.
  static std::shared_ptr<VirtualDisplay> take(const std::string& name, int pixelWidth, int pixelHeight,
                                              bool hiDPI);
  // Destroys every parked display (at quit).
  static void destroyParked();

  // While this answers true, an expired parked display is kept (checked again every 10 s).
  // Set once by the application state; empty: no hold.
  static void setHoldWhile(std::function<bool()> condition);

  static std::size_t parkedCount();
};

}  // namespace orv::stream
