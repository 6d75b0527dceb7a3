#pragma once
// Posts keyboard and mouse input into the system as if it came from its own devices.
// Events are described as on the wire (platform/KeyCodes.h: key codes, modifier flags,
// mouse buttons; event types in the numbering of the wire's platform), at global points
// (platform/DisplaySystem.h). Any thread; a backend serialises the calls. Posting never
// blocks for long and reports no error: an event that cannot be posted is dropped, and a
// backend says so in the log (once per kind of fault, not once per event).
//
// The marker. Every event the program posts carries kInjectedEventMarker in `userData`,
// so that the program's own input capture can let its own events pass untouched. Where
// the system keeps such a value with the event, it travels with it. On X11 it cannot: the
// XTEST extension posts bare core events. There the events the program posts are
// recognised by their source device instead: they reach other clients (as XInput2 events)
// with one of the server's XTEST slave devices ("Virtual core XTEST pointer", "Virtual
// core XTEST keyboard", see linux/internal/XTestDevices.h) as their source, which no
// physical device is. A computer either sends its screen (and takes input) or shows
// another's (and captures input), never both at once, so capture treats every
// XTEST-sourced event as one of ours; other XTEST clients (automation tools) look the same.

#include <cstdint>
#include <optional>

#include "platform/Point.h"

namespace orv::platform {

// The value the program's posted events carry ("ORVL").
inline constexpr std::int64_t kInjectedEventMarker = 0x4F52564C;

// How far, in points, a scroll moves per wheel step where the system scrolls by steps (a
// step is one line of about ten points on the wire's platform).
inline constexpr double kPointsPerWheelStep = 10;

// Event types in the wire platform's numbering.
enum class InputEventType : int {
  leftMouseDown = 1,
  leftMouseUp = 2,
  rightMouseDown = 3,
  rightMouseUp = 4,
  mouseMoved = 5,
  leftMouseDragged = 6,
  rightMouseDragged = 7,
  keyDown = 10,
  keyUp = 11,
  flagsChanged = 12,
  scrollWheel = 22,
  otherMouseDown = 25,
  otherMouseUp = 26,
  otherMouseDragged = 27,
};

// A key went down or up (keyDown, keyUp), or a modifier key changed (flagsChanged, with
// `flags` holding the modifier bits after the change). `flags` are the event's modifier
// flags: a system whose events cannot carry flags makes its held modifiers match them.
struct KeyInput {
  InputEventType type = InputEventType::keyDown;
  std::uint16_t code = 0;
  std::uint64_t flags = 0;
  std::int64_t userData = 0;
  bool operator==(const KeyInput&) const = default;
};

// A pointer move, drag or button change at `location` (global points).
struct MouseInput {
  InputEventType type = InputEventType::mouseMoved;
  Point location;
  std::int64_t button = 0;      // wire numbering: 0 left, 1 right, 2 and up others
  std::int64_t clickState = 0;  // 1 for a single click, 2 for the second of a double click ...
  // The move since the last pointer event, in whole points, when there was one.
  std::optional<std::int64_t> deltaX;
  std::optional<std::int64_t> deltaY;
  std::int64_t userData = 0;
  bool operator==(const MouseInput&) const = default;
};

// A scroll, in pixel units: wheel 1 vertical (positive: towards the top), wheel 2
// horizontal (positive: towards the left), whole steps and the exact point deltas.
struct ScrollInput {
  std::int32_t wheel1 = 0;
  std::int32_t wheel2 = 0;
  double pointDelta1 = 0;
  double pointDelta2 = 0;
  bool continuous = false;  // from a continuously scrolling device (a trackpad)
  std::int64_t phase = 0;   // the wire platform's scroll phase and momentum phase
  std::int64_t momentum = 0;
  std::int64_t userData = 0;
  bool operator==(const ScrollInput&) const = default;
};

class InputInjection {
 public:
  virtual ~InputInjection() = default;
  virtual void postKey(const KeyInput& event) = 0;
  virtual void postMouse(const MouseInput& event) = 0;
  virtual void postScroll(const ScrollInput& event) = 0;
};

}  // namespace orv::platform
