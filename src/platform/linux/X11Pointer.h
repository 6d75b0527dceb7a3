#pragma once
// The pointer on an X server, through a connection of its own: the position from
// XQueryPointer on the root window (one round trip), mapped from framebuffer pixels to
// global points by the display system's layout; the image from XFixes (premultiplied
// ARGB turned into straight RGBA); the image serial counts XFixesCursorNotify events,
// which the server sends whenever the cursor changes and which are read without a round
// trip, so a still pointer costs no image request; warp by XWarpPointer.
//
// After the server has gone every call answers "unknown" at once.

#include <memory>
#include <string>

#include "platform/DisplaySystem.h"
#include "platform/Pointer.h"

namespace orv::platform::linux_ {

class X11Pointer final : public Pointer {
 public:
  // Connects to `displayName` (empty: $DISPLAY). Fails without a server or without
  // XFIXES 2 (cursor images and their change events). `displays` maps pixels to points.
  static base::Result<std::shared_ptr<X11Pointer>> open(const std::string& displayName,
                                                        std::shared_ptr<DisplaySystem> displays);
  ~X11Pointer() override;

  std::optional<Point> location() override;
  std::uint64_t imageSerial() override;
  std::optional<PointerImage> image() override;
  base::Status warp(Point to) override;

  struct Impl;
  explicit X11Pointer(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace orv::platform::linux_
