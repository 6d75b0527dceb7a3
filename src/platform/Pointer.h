#pragma once
// The system's pointer: where it is, what it looks like, and moving it. Positions are in
// the display system's global points (platform/DisplaySystem.h), so that a position and
// a display's bounds compare directly. Any thread; a backend serialises the calls.

#include <cstdint>
#include <optional>

#include "base/Result.h"
#include "media/Png.h"
#include "platform/Point.h"

namespace orv::platform {

struct PointerImage {
  media::RgbaImage image;  // in pixels as the system draws it, straight alpha
  int hotX = 0;            // the hot spot, pixels from the top-left corner
  int hotY = 0;
};

class Pointer {
 public:
  virtual ~Pointer() = default;

  // Where the pointer is now; none when that cannot be read.
  virtual std::optional<Point> location() = 0;

  // A number that changes whenever the pointer's image may have changed. Cheap: it asks
  // the system nothing when nothing happened, so a still pointer costs no image read.
  virtual std::uint64_t imageSerial() = 0;
  // The pointer's current image (a copy); none when the system shows none or it cannot be
  // read.
  virtual std::optional<PointerImage> image() = 0;

  // Moves the pointer to `to` (global points), as if the user had moved it.
  virtual base::Status warp(Point to) = 0;
};

}  // namespace orv::platform
