/*
 * Replays key, mouse and scroll input as XTEST requests on one X connection. Each post method
 * works under the mutex, drops its input once the connection is lost, and flushes after its
 * requests, since they would otherwise sit in Xlib's buffer. Impl remembers which keys it holds
 * down itself; postKey() compares the wanted modifiers with that record and sends just the
 * differences before the key.
 */
#include "platform/linux/X11InputInjection.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <string>

#include "platform/DisplaySnapshot.h"
#include "platform/KeyCodes.h"
#include "platform/Report.h"
#include "platform/linux/internal/KeyMap.h"
#include "platform/linux/internal/X11Connection.h"

namespace orv::platform::linux_ {
namespace {

// The wheel buttons: X's numbers for up, down, left, right.
constexpr unsigned int kWheelUp = 4, kWheelDown = 5, kWheelLeft = 6, kWheelRight = 7;

// The classes of held modifiers, each once, in the order of kModifierKeys.
constexpr std::uint64_t kClasses[] = {keyflag::kShift, keyflag::kControl, keyflag::kOption,
                                      keyflag::kCommand};

// Moves and drags are neither down nor up, so postMouse() sends a bare motion for them.
bool isDown(InputEventType t) {
  return t == InputEventType::leftMouseDown || t == InputEventType::rightMouseDown ||
         t == InputEventType::otherMouseDown;
}
bool isUp(InputEventType t) {
  return t == InputEventType::leftMouseUp || t == InputEventType::rightMouseUp ||
         t == InputEventType::otherMouseUp;
}

}  // namespace

struct X11InputInjection::Impl {
  Impl(std::unique_ptr<internal::X11Connection> c, std::shared_ptr<DisplaySystem> displays)
      : connection(std::move(c)), dpy(connection->get()), layout(std::move(displays)) {}
  bool lost() const { return connection->lost(); }

  // Takes the events that have arrived (without waiting); a new keyboard mapping is read.
  void takeEvents() {
    // A change of layout can arrive as several notifications; the flag lets the map be read once,
    // after the last. A new pointer mapping does not touch the keys and is passed over.
    bool remap = false;
    while (!lost() && XEventsQueued(dpy, QueuedAfterReading) > 0) {
      XEvent event;
      XNextEvent(dpy, &event);
      if (event.type == MappingNotify && event.xmapping.request != MappingPointer) {
        XRefreshKeyboardMapping(&event.xmapping);
        remap = true;
      }
    }
    if (remap && !lost()) map = KeyMap(readKeyboard(dpy));
  }

  void reportUnknown(std::uint16_t code) {
    if (reported.insert(code).second) {
      report("Eingabe: Tastencode " + std::to_string(code) +
             " hat auf diesem Rechner keine Taste und wird verworfen");
    }
  }

  void fakeKey(std::uint8_t keycode, bool down) {
    // The last argument is a delay for XTEST, and CurrentTime is 0: at once.
    XTestFakeKeyEvent(dpy, keycode, down ? True : False, CurrentTime);
    if (down) {
      downKeys.insert(keycode);
    } else {
      downKeys.erase(keycode);
    }
  }

  // Presses or releases one modifier key (wire code) that this backend holds.
  void setModifier(std::uint16_t code, bool down) {
    // A release for a modifier this backend does not hold ends here, so a key the local user is
    // pressing is not let go on their behalf.
    if (down == (held.count(code) != 0)) return;
    auto keycode = map.keycode(code);
    if (!keycode) {
      reportUnknown(code);
      return;
    }
    fakeKey(*keycode, down);
    if (down) {
      held.insert(code);
    } else {
      held.erase(code);
    }
  }

  // Makes the held modifiers match `flags`.
  void matchModifiers(std::uint64_t flags) {
    // A wanted class with any key held is left alone, so a held right-hand key is not swapped for
    // the left. Example: Shift and Control are held, the flags ask for Shift and Command. Shift
    // stays, Control is released, Command's `first` key is pressed.
    for (std::uint64_t c : kClasses) {
      // Collected before releasing, because setModifier() erases from `held` and would invalidate
      // the loop's iterator. The lookup below relies on `held` containing modifier codes alone.
      std::vector<std::uint16_t> ofClass;
      for (std::uint16_t code : held) {
        if (modifierKey(code)->flag == c) ofClass.push_back(code);
      }
      if ((flags & c) != 0 && ofClass.empty()) {
        for (const auto& m : kModifierKeys) {
          if (m.flag == c) {
            setModifier(m.first, true);
            break;
          }
        }
      } else if ((flags & c) == 0) {
        for (std::uint16_t code : ofClass) setModifier(code, false);
      }
    }
  }

  void capsLock(bool on) {
    XkbStateRec state{};
    if (XkbGetState(dpy, XkbUseCoreKbd, &state) != Success) return;
    // Caps Lock toggles, so it is tapped just when the server's locked state differs from the
    // wanted one. The key goes up again at once and does not enter `held`.
    if (((state.locked_mods & LockMask) != 0) == on) return;
    auto keycode = map.keycode(keycode::kCapsLock);
    if (!keycode) {
      reportUnknown(keycode::kCapsLock);
      return;
    }
    fakeKey(*keycode, true);
    fakeKey(*keycode, false);
  }

  // Whole wheel steps for one axis' point delta. `rest` keeps the points not yet posted
  // (points, not steps, so that sums of whole points stay exact).
  int steps(double delta, bool continuous, double& rest) {
    double whole = 0;
    // Continuous scrolling adds up: two deltas of 0.6 steps give 0, then 1 step with 0.2 left
    // over. trunc() treats both directions alike.
    if (continuous) {
      rest += delta;
      whole = std::trunc(rest / kPointsPerWheelStep);
      rest -= whole * kPointsPerWheelStep;
    } else {
      // Separate notches leave no remainder, and a small one still counts: 0.3 steps become 1,
      // -0.3 become -1, 2.6 become 3.
      rest = 0;
      if (delta != 0)
        whole = std::copysign(std::max(1.0, std::round(std::abs(delta) / kPointsPerWheelStep)), delta);
    }
    // An infinite delta would turn the remainder into NaN and spoil each later sum.
    if (!std::isfinite(rest)) rest = 0;
    // Limited before the cast, as a double beyond int's range has no defined result. Steps over
    // the limit are dropped, not saved in `rest`.
    return static_cast<int>(std::clamp(whole, double{-kMaxWheelSteps}, double{kMaxWheelSteps}));
  }

  void click(unsigned int button, int times) {
    for (int i = 0; i < times; ++i) {
      XTestFakeButtonEvent(dpy, button, True, CurrentTime);
      XTestFakeButtonEvent(dpy, button, False, CurrentTime);
    }
  }

  std::unique_ptr<internal::X11Connection> connection;
  Display* dpy;
  DisplaySnapshot layout;
  std::mutex mutex;  // guards the connection and everything below
  KeyMap map;
  std::set<std::uint8_t> downKeys;  // X keycodes this backend holds down
  std::set<std::uint16_t> held;     // wire codes of the modifier keys among them
  double rest1 = 0;                 // points of scrolling not yet posted, per axis
  double rest2 = 0;
  std::set<std::uint16_t> reported;  // codes already logged as without a key
  bool reportedButton = false;
};

base::Result<std::shared_ptr<X11InputInjection>> X11InputInjection::open(
    const std::string& displayName, std::shared_ptr<DisplaySystem> displays) {
  auto connection = internal::X11Connection::open(displayName);
  if (!connection.ok()) return connection.error();
  auto impl = std::make_unique<Impl>(std::move(*connection), std::move(displays));
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(impl->dpy, &event, &error, &major, &minor)) {
    return base::makeError(base::Errc::unsupported, "the X server has no XTEST");
  }
  impl->map = KeyMap(readKeyboard(impl->dpy));
  return std::make_shared<X11InputInjection>(std::move(impl));
}

X11InputInjection::X11InputInjection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11InputInjection::~X11InputInjection() = default;

void X11InputInjection::postKey(const KeyInput& e) {
  std::lock_guard lock(impl_->mutex);
  auto& d = *impl_;
  if (d.lost()) return;
  d.takeEvents();
  // The changed key goes first because matchModifiers() knows classes, not sides: run before it, a
  // press of the right Shift would come out as the class's `first` key.
  if (e.type == InputEventType::flagsChanged) {
    // The key that changed first, then the other modifiers.
    if (e.code == keycode::kCapsLock) {
      // Caps Lock has no entry in kClasses, so matchModifiers() below leaves it as set here.
      d.capsLock((e.flags & keyflag::kAlphaShift) != 0);
    } else if (auto m = modifierKey(e.code)) {
      d.setModifier(e.code, modifierDownAfter(*m, e.flags, d.held.count(e.code) != 0));
    } else if (!d.map.keycode(e.code)) {
      d.reportUnknown(e.code);
    }
    d.matchModifiers(e.flags);
  } else if (e.type == InputEventType::keyDown || e.type == InputEventType::keyUp) {
    const bool down = e.type == InputEventType::keyDown;
    // Looked up before the modifiers are touched, so a key without a counterpart changes nothing.
    auto keycode = d.map.keycode(e.code);
    if (!keycode) {
      d.reportUnknown(e.code);
      return;
    }
    d.matchModifiers(e.flags);
    // Through setModifier(), so that `held` stays true for modifiers sent as plain keys.
    if (modifierKey(e.code)) {
      d.setModifier(e.code, down);
    } else if (!(down && d.downKeys.count(*keycode) != 0)) {
      d.fakeKey(*keycode, down);
    }
  } else {
    return;
  }
  XFlush(d.dpy);
}

void X11InputInjection::postMouse(const MouseInput& e) {
  // Converted before the lock is taken, as the mutex does not cover the layout.
  auto pixel = pixelOfPoint(impl_->layout.displays(), e.location);
  std::lock_guard lock(impl_->mutex);
  auto& d = *impl_;
  if (d.lost() || !pixel) return;
  std::optional<unsigned int> button;
  if (isDown(e.type) || isUp(e.type)) {
    // Settled before any request, so an unknown button does not even move the pointer.
    button = xButton(e.button);
    if (!button) {
      if (!std::exchange(d.reportedButton, true)) {
        report("Eingabe: Maustaste " + std::to_string(e.button) + " hat auf diesem Rechner keine Nummer");
      }
      return;
    }
  }
  // The motion goes first, so the button acts at the new place; -1 means the screen the pointer is
  // on. floor() rounds -0.5 to -1, where a plain cast would give 0.
  XTestFakeMotionEvent(d.dpy, -1, static_cast<int>(std::floor(pixel->x)),
                       static_cast<int>(std::floor(pixel->y)), CurrentTime);
  if (button) XTestFakeButtonEvent(d.dpy, *button, isDown(e.type) ? True : False, CurrentTime);
  XFlush(d.dpy);
}

void X11InputInjection::postScroll(const ScrollInput& e) {
  std::lock_guard lock(impl_->mutex);
  auto& d = *impl_;
  if (d.lost()) return;
  const int vertical = d.steps(e.pointDelta1, e.continuous, d.rest1);
  const int horizontal = d.steps(e.pointDelta2, e.continuous, d.rest2);
  // Positive is up and left, the same signs the event tap gives these buttons. With 0 steps the
  // button chosen does not matter, because click() then sends nothing.
  d.click(vertical > 0 ? kWheelUp : kWheelDown, std::abs(vertical));
  d.click(horizontal > 0 ? kWheelLeft : kWheelRight, std::abs(horizontal));
  XFlush(d.dpy);
}

}  // namespace orv::platform::linux_
