#pragma once
// Input injection on an X server through XTEST, on a connection of its own. Keys go
// through the key map (internal/KeyMap.h) read from the server at start and again after
// every MappingNotify; a wire code without a key here is dropped, with one log line per
// code. Events reach other clients with the XTEST devices as their source (the marker of
// our events on X11, see platform/InputInjection.h); `userData` is not carried.
//
// What X does differently, and how the wire's meaning is kept:
// - Flags: an X key event carries the modifier state of the keys that are down, not flags
//   of its own. So before each key event (and after each modifier change) the modifiers
//   this backend holds are made to match the event's flags: Shift, Control, Option (Alt)
//   and Command (Super) are pressed (the left key) where the flags have them and no key of
//   that pair is down, and released where they do not. Caps Lock follows the Caps Lock
//   flag of a flags change of the Caps Lock key (tapped when the server's lock state
//   differs).
// - Key repeat: the X server repeats a held key by itself, so a key-down for a key that
//   is already down is not posted again.
// - Pointer: moves, drags and buttons move the pointer to the event's point (global
//   points, mapped into the framebuffer by the display system's layout) first; a drag is
//   a move with the button held. Click counts and deltas are not carried: X clients count
//   clicks themselves and see the deltas of the moves.
// - Scrolling: XTEST can post only the wheel buttons (4 up, 5 down, 6 left, 7 right), no
//   smooth-scrolling valuators. A wheel's scroll (not continuous) is whole steps, one per
//   kPointsPerWheelStep of its point delta and at least one; a continuous scroll (a
//   trackpad) adds its point deltas up and posts a step whenever a whole one is reached,
//   keeping the rest, so that no motion is lost. At most kMaxWheelSteps per event.

#include <memory>
#include <string>

#include "platform/DisplaySystem.h"
#include "platform/InputInjection.h"

namespace orv::platform::linux_ {

class X11InputInjection final : public InputInjection {
 public:
  // Bounds the clicks one event from a peer can cause.
  static constexpr int kMaxWheelSteps = 100;

  // Connects to `displayName` (empty: $DISPLAY). Fails without a server or without XTEST.
  // `displays` maps points to pixels.
  static base::Result<std::shared_ptr<X11InputInjection>> open(const std::string& displayName,
                                                               std::shared_ptr<DisplaySystem> displays);
  ~X11InputInjection() override;

  void postKey(const KeyInput& event) override;
  void postMouse(const MouseInput& event) override;
  void postScroll(const ScrollInput& event) override;

  struct Impl;
  explicit X11InputInjection(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace orv::platform::linux_
