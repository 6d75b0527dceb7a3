#pragma once
// The event tap on an X server with XInput 2.2, on a connection and thread of its own per
// running tap:
//  - the pointer from raw events on the root window (XI_RawMotion, XI_RawButtonPress and
//    release), which every client gets without taking them from anyone, and which carry
//    the movement also where the pointer is held at the edge of the screen; the position
//    from XQueryPointer, mapped to global points by the display system's layout;
//  - the toggle shortcut as a passive (core) grab of Return with Control, Alt and Super
//    (and each combination of Shift, Caps Lock and Num Lock besides), so that it never
//    reaches another client; a program that holds one of these grabs already makes the
//    start fail;
//  - every key while the keyboard is taken, as an active grab of the master keyboards;
//    key events come through the grabs (XI_KeyPress, XI_KeyRelease, with the server's
//    repeat flag), keys and modifiers in the wire's numbering through the one key map
//    (internal/KeyMap.h), read again after every MappingNotify;
//  - events whose source is one of the server's XTEST devices are marked injected (how
//    this program's own posted events are told apart on X11, platform/InputInjection.h);
//  - wheel buttons 4 to 7 are scroll steps of kPointsPerWheelStep points; click counts are
//    kept here (internal/ClickCounter.h); buttons go through the server's pointer mapping.
// What X lacks: a grab cannot be disabled by the system, so the tap never needs enabling
// again.

#include <memory>
#include <mutex>
#include <string>

#include "platform/DisplaySystem.h"
#include "platform/EventTap.h"

namespace orv::platform::linux_ {

class X11EventTap final : public EventTap, public std::enable_shared_from_this<X11EventTap> {
 public:
  // Checks that `displayName` (empty: $DISPLAY) answers with XInput 2.2 and has a Return
  // key. `displays` maps pixels to points.
  static base::Result<std::shared_ptr<X11EventTap>> open(const std::string& displayName,
                                                         std::shared_ptr<DisplaySystem> displays);
  ~X11EventTap() override;

  base::Result<std::unique_ptr<EventTapSession>> start(std::function<void(const TapEvent&)> onEvent) override;
  std::optional<TapEvent> windowKey(bool down, std::uint32_t nativeCode, std::uint32_t nativeModifiers,
                                    bool autoRepeat) override;

  struct Shared;
  class Session;
  X11EventTap(std::string displayName, std::shared_ptr<Shared> shared);

 private:
  const std::string displayName_;
  const std::shared_ptr<Shared> shared_;
};

}  // namespace orv::platform::linux_
