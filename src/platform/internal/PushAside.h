#pragma once
// The last step of a configuration transaction in every display backend: after the
// requested origins are placed, each display that the transaction did not place and that
// overlaps another is pushed out of the way, so that no two displays overlap afterwards.
// A display given a new mode counts as placed: it keeps its origin at its new size, and
// its neighbours make room.
//
// A display stays where it is when it overlaps none of the placed displays and none of
// those that stay; the others go, in the system's order, right of everything, at their
// own height. A display that mirrors another lies on it by design and takes no part.
// Edges that touch do not overlap.

#include <algorithm>
#include <vector>

#include "platform/DisplaySystem.h"

namespace orv::platform::internal {

struct LaidOut {
  PointRect bounds;     // in points; moved here when the display is pushed
  bool placed = false;  // the transaction gave its origin or its mode
  bool mirroring = false;
};

// Returns the indices of the displays it moved.
inline std::vector<std::size_t> pushAside(std::vector<LaidOut>& displays) {
  std::vector<const PointRect*> settled;
  for (const auto& d : displays) {
    if (d.placed && !d.mirroring) settled.push_back(&d.bounds);
  }
  auto overlapsSettled = [&](const PointRect& r) {
    return std::any_of(settled.begin(), settled.end(), [&](const PointRect* s) { return s->intersects(r); });
  };
  std::vector<std::size_t> pushed;
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const auto& d = displays[i];
    if (d.placed || d.mirroring) continue;
    if (overlapsSettled(d.bounds)) {
      pushed.push_back(i);
    } else {
      settled.push_back(&d.bounds);
    }
  }
  for (auto i : pushed) {
    double right = 0;
    bool any = false;
    for (const auto& d : displays) {
      if (d.mirroring || &d == &displays[i]) continue;
      right = any ? std::max(right, d.bounds.maxX()) : d.bounds.maxX();
      any = true;
    }
    displays[i].bounds.x = right;
  }
  return pushed;
}

}  // namespace orv::platform::internal
