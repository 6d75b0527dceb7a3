#pragma once
// Where the X server lets the pointer go. It keeps the pointer inside the CRTCs'
// rectangles: a pointer inside one that tries to leave it for a place no CRTC shows is
// held at its edge, unless the CRTCs lie apart from each other (then it floats anywhere).

#include <vector>

#include "platform/DisplaySystem.h"

namespace orv::platform::linux_::internal {

// True when the pointer can reach every pixel of `target` with the CRTCs at `crtcs`: they
// lie apart from each other, there is none, or together they cover the target.
bool pointerReaches(const PixelRect& target, const std::vector<PixelRect>& crtcs);

}  // namespace orv::platform::linux_::internal
