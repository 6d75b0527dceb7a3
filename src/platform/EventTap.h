#pragma once
// Watching the keyboard and the pointer of the whole desktop, for the displaying
// computer's input capture: every key, modifier change, pointer move, button and scroll,
// in the wire's numbering (platform/KeyCodes.h; event types as InputInjection.h numbers
// them), at global points (platform/DisplaySystem.h), with the pointer's movement also
// where the pointer stands at the edge of the desktop and cannot move on.
//
// Pointer events are only watched: they still reach the windows under the pointer. Keys
// are taken away from every other program in two cases: the toggle shortcut
// (Control+Option+Command+Return, other modifiers too) always, and every key while the
// session holds the keyboard (takeKeyboard(true), while input goes to the peer).
//
// Events that this program posted itself (InputInjection's marker) arrive marked
// `injected`.
//
// Thread: start() and the session's calls on the main queue; events are delivered on the
// main queue, in the order they happened.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/Result.h"
#include "platform/InputInjection.h"
#include "platform/KeyCodes.h"
#include "platform/Point.h"

namespace orv::platform {

struct TapEvent {
  InputEventType type = InputEventType::mouseMoved;
  Point location;     // where the pointer is, global points
  double deltaX = 0;  // the pointer's movement in points (moves and drags)
  double deltaY = 0;
  std::uint16_t keyCode = 0;  // keys and modifier changes
  // The modifier flags of the event; for a modifier change, after the change.
  std::uint64_t flags = 0;
  bool autoRepeat = false;      // a key-down that the keyboard repeats while the key is held
  std::int64_t button = 0;      // wire numbering: 0 left, 1 right, 2 and up others
  std::int64_t clickState = 0;  // 1 for a single click, 2 for the second of a double click ...
  double scrollX = 0;           // scroll point deltas: horizontal (positive: towards the left),
  double scrollY = 0;           // vertical (positive: towards the top)
  bool continuous = false;      // a continuously scrolling device (a trackpad)
  std::int64_t phase = 0;
  std::int64_t momentum = 0;
  bool injected = false;  // posted by this program (InputInjection)
  bool operator==(const TapEvent&) const = default;
};

// The toggle shortcut's key and the modifiers it needs (others may be held too).
inline constexpr std::uint16_t kToggleKey = keycode::kReturn;
inline constexpr std::uint64_t kToggleModifiers = keyflag::kCommand | keyflag::kOption | keyflag::kControl;

// A running tap; it stops (and lets the keyboard go) when the object goes.
class EventTapSession {
 public:
  virtual ~EventTapSession() = default;
  // true: every key goes to this tap alone. Fails when another program holds the keyboard.
  virtual base::Status takeKeyboard(bool take) = 0;
};

class EventTap {
 public:
  virtual ~EventTap() = default;
  // Starts watching; `onEvent` runs on the main queue. Fails when the system offers no
  // desktop-wide watching, or the toggle shortcut belongs to another program.
  virtual base::Result<std::unique_ptr<EventTapSession>> start(
      std::function<void(const TapEvent&)> onEvent) = 0;

  // A key event of one of this program's own windows as the toolkit reports it natively
  // (on X11: the X keycode and the modifier state of the event), in the tap's terms:
  // keyDown, keyUp or flagsChanged with the wire code and flags. None for a key that has
  // no wire code. For the fall-back that watches only the program's own windows.
  virtual std::optional<TapEvent> windowKey(bool down, std::uint32_t nativeCode,
                                            std::uint32_t nativeModifiers, bool autoRepeat) = 0;
};

}  // namespace orv::platform
