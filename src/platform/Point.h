#pragma once
// A point in the display system's global space: points, y downwards, the main display's
// top-left corner at (0, 0) (see platform/DisplaySystem.h).

namespace orv::platform {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

}  // namespace orv::platform
