/*
 * Turns local keyboard and mouse events into messages for the sender, taken from an event tap or,
 * failing that, from a monitor on the program's own windows. start() picks the path; each event
 * then passes route(), whose answer decides on the edge check, the toggle and the forwarding.
 * forward() records which keys are down before it hands the converted event to onEvent, and
 * releaseHeldKeys() uses that record to let go of them. What the tap triggers is posted to the
 * main queue under the guard of alive_.
 */
#include "stream/receiver/InputCapture.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "base/Queue.h"
#include "platform/Facilities.h"
#include "platform/KeyCodes.h"
#include "services/Log.h"
#include "services/SystemInfo.h"

namespace orv::stream {
namespace {

using platform::InputEventType;
using platform::TapEvent;

// The desktop is the union of at most this many displays.
constexpr std::size_t kMaxDisplays = 8;

bool isKey(InputEventType t) {
  return t == InputEventType::keyDown || t == InputEventType::keyUp || t == InputEventType::flagsChanged;
}

// Only the bits of kToggleModifiers are compared, so further modifiers held at the same time do
// not prevent the toggle.
bool isToggleShortcut(const TapEvent& e) {
  return e.type == InputEventType::keyDown && e.keyCode == platform::kToggleKey &&
         (e.flags & platform::kToggleModifiers) == platform::kToggleModifiers;
}

double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0; }

}  // namespace

// Depends on its arguments alone and changes nothing; the callers carry out the answer. The
// shortcut is tested before the ordinary keys, so its key-down is never forwarded.
Routing route(CapturePath path, const TapEvent& e, bool forwarding) {
  // The shortcut toggles at its first key-down only: the keyboard's repeats of the held
  // key are swallowed too but toggle nothing.
  const Routing shortcut{.toggle = !e.autoRepeat, .forward = false, .swallow = true, .edgeCheck = false};
  switch (path) {
    case CapturePath::none:
      return {};
    case CapturePath::tap:
      // Comes first, so that events made by software neither toggle, nor push against the edge,
      // nor reach the sender.
      if (e.injected) return {};
      // The edge is checked whether or not input is forwarded, since a push has to work in both
      // directions.
      if (e.type == InputEventType::mouseMoved) return {.forward = forwarding, .edgeCheck = true};
      if (isToggleShortcut(e)) return shortcut;
      if (isKey(e.type)) return {.forward = forwarding, .swallow = forwarding};
      return {.forward = forwarding};
    case CapturePath::monitor:
      if (isToggleShortcut(e)) return shortcut;
      return {.forward = forwarding, .swallow = forwarding};
  }
  return {};
}

// The position is already a fraction of the picture. Buttons carry it too, so a click does not
// depend on the move before it having arrived.
model::InputEvent inputEventFor(const TapEvent& e, std::pair<double, double> position) {
  namespace input = model::input;
  const double x = position.first, y = position.second;  // lambdas cannot capture bindings in clang 14
  auto button = [&](std::int64_t number, bool down) {
    return input::MouseButton{number, down, x, y, e.clickState};
  };
  switch (e.type) {
    case InputEventType::leftMouseDown:
      return button(platform::mousebutton::kLeft, true);
    case InputEventType::leftMouseUp:
      return button(platform::mousebutton::kLeft, false);
    case InputEventType::rightMouseDown:
      return button(platform::mousebutton::kRight, true);
    case InputEventType::rightMouseUp:
      return button(platform::mousebutton::kRight, false);
    case InputEventType::otherMouseDown:
      return button(e.button, true);
    case InputEventType::otherMouseUp:
      return button(e.button, false);
    case InputEventType::mouseMoved:
    case InputEventType::leftMouseDragged:
    case InputEventType::rightMouseDragged:
    case InputEventType::otherMouseDragged:
      // A drag is sent as a plain move: the button was reported as down by its own event and stays
      // so until its release.
      return input::MouseMove{x, y};
    case InputEventType::keyDown:
      return input::Key{e.keyCode, true, e.flags};
    case InputEventType::keyUp:
      return input::Key{e.keyCode, false, e.flags};
    case InputEventType::flagsChanged:
      return input::Flags{e.keyCode, e.flags};
    case InputEventType::scrollWheel:
      return input::Scroll{e.scrollX, e.scrollY, e.continuous, e.phase, e.momentum};
  }
  return input::MouseMove{x, y};
}

std::optional<platform::Point> EdgePush::move(double now, platform::Point location, double deltaX,
                                              bool watchLeft, const platform::PointRect& desktop) {
  if (coolingDown(now)) return std::nullopt;
  // On a desktop from 0 to 1920 the left edge is x <= 1 and the right edge x >= 1918, so the
  // pointer need not reach the very last point.
  const bool atEdge = watchLeft ? location.x <= desktop.x + 1 : location.x >= desktop.maxX() - 2;
  if (!atEdge) {
    pushed_ = 0;
    return std::nullopt;
  }
  const bool pushing = watchLeft ? deltaX < 0 : deltaX > 0;
  if (!pushing) return std::nullopt;  // at the edge, moving away: the push so far stays
  // The time runs from the first push of a series, not from the latest one: once kWindow has
  // passed, the sum restarts with the present movement.
  if (now - start_ > kWindow) {
    start_ = now;
    pushed_ = 0;
  }
  pushed_ += std::abs(deltaX);
  if (!(pushed_ > kDistance)) return std::nullopt;
  pushed_ = 0;
  // Keeps the rest of the same hand movement from switching straight back.
  cooldown_ = now + kCooldown;
  // Lands just inside the opposite side and outside the zone tested above: on a desktop from 0 to
  // 1920 a left push gives 1916, short of 1918, and a right push gives 3.
  const double x = watchLeft ? desktop.maxX() - 4 : desktop.x + 3;
  const double y = std::clamp(location.y, desktop.y, desktop.maxY() - 1);
  return platform::Point{x, y};
}

InputCapture::InputCapture(model::AppSettings& settings, std::shared_ptr<LocalInputMonitor> monitor,
                           base::Clock& clock)
    : settings_(settings),
      monitor_(std::move(monitor)),
      clock_(clock),
      displays_(platform::facilities().displays) {}

// The monitor's closure holds a bare this, so it has to be stopped here. Unlike stop(), this sends
// no key-ups.
InputCapture::~InputCapture() {
  tap_.reset();
  if (path_ == CapturePath::monitor && monitor_) monitor_->stop();
}

void InputCapture::setForwarding(bool on) {
  forwarding_ = on;
  // The wish is stored in any case, and start() applies it once a tap exists. The monitor path has
  // no keyboard to take, as it swallows event by event.
  if (path_ != CapturePath::tap || !tap_) return;
  if (auto taken = tap_->takeKeyboard(on); !taken) {
    // Another program holds the keyboard: keys would go there, not to the sender.
    tap_.reset();
    startMonitor(taken.error().text);
  }
}

void InputCapture::start() {
  // Makes a repeated start() end the earlier capture first, so two sources never run side by side.
  stop();
  auto& f = platform::facilities();
  std::string why = "keine Bedienungshilfen-Berechtigung";
  if (f.eventTap && f.permissions->hasAccessibility()) {
    auto started = f.eventTap->start([this, alive = std::weak_ptr<bool>(alive_)](const TapEvent& e) {
      if (alive.lock()) tapped(e);
    });
    if (started) {
      tap_ = std::move(*started);
      path_ = CapturePath::tap;
      // Needs tap_ and path_ set above, or it would return without taking the keyboard. If that
      // fails, it moves to the monitor by itself.
      if (forwarding_) setForwarding(true);
      return;
    }
    why = started.error().text;
  }
  startMonitor(why);
}

void InputCapture::startMonitor(const std::string& why) {
  services::Log::info("Empfänger: Eingabe nur über das eigene Fenster (" + why + ")");
  // Stays this way when there is no monitor, and then no input is captured at all.
  path_ = CapturePath::none;
  if (!monitor_) return;
  path_ = CapturePath::monitor;
  monitor_->start([this](const TapEvent& e) { return monitored(e); });
}

void InputCapture::stop() {
  tap_.reset();
  if (path_ == CapturePath::monitor && monitor_) monitor_->stop();
  path_ = CapturePath::none;
  // Last, when both sources are silent, so no new key-down can follow the releases.
  releaseHeldKeys();
}

void InputCapture::releaseHeldKeys() {
  // Worked out before the record is cleared below, since modifiers can be down without any
  // ordinary key.
  const bool held = !heldKeys_.empty() || (lastFlags_ & platform::keyflag::kHeldModifiers) != 0;
  // The record is emptied before the callbacks run, so a nested or second call sends nothing
  // twice.
  const auto keys = std::exchange(heldKeys_, {});
  lastFlags_ = 0;
  for (std::uint16_t code : keys) {
    if (onEvent) onEvent(model::input::Key{code, false, 0});
  }
  // One message with flags 0 releases all modifiers together. With Shift and A held, the sender
  // gets the key-up of A and then this.
  if (held && onEvent) onEvent(model::input::Flags{platform::keycode::kCommand, 0});
}

void InputCapture::tapped(const TapEvent& e) {
  assert(base::Queue::main().isCurrent());
  const Routing r = route(CapturePath::tap, e, forwarding_);
  if (r.edgeCheck) checkEdge(e);
  if (r.toggle) {
    // onToggle can lead to setForwarding(), which may destroy the tap; posting lets the tap's own
    // callback return first.
    base::Queue::main().async([this, alive = std::weak_ptr<bool>(alive_)] {
      if (alive.lock() && onToggle) onToggle();
    });
  }
  if (r.forward) forward(e);
}

bool InputCapture::monitored(const TapEvent& e) {
  const Routing r = route(CapturePath::monitor, e, forwarding_);
  // Called directly here; the routing was computed beforehand, so the answer returned to the
  // monitor does not change with the toggle.
  if (r.toggle && onToggle) onToggle();
  if (r.forward) forward(e);
  return r.swallow;
}

void InputCapture::forward(const TapEvent& e) {
  // Only forwarded keys are recorded, so the later releases match what the sender has seen.
  // Repeats of a held key add nothing to the set.
  if (e.type == InputEventType::keyDown) heldKeys_.insert(e.keyCode);
  if (e.type == InputEventType::keyUp) heldKeys_.erase(e.keyCode);
  if (isKey(e.type)) lastFlags_ = e.flags;
  if (onEvent) onEvent(inputEventFor(e, position(e.location)));
}

std::pair<double, double> InputCapture::position(platform::Point p) {
  if (mapPoint) return mapPoint(p);
  const auto display = displays_.display(services::SystemInfo::primaryDisplayID());
  // Without a usable primary display the centre is reported; the negated comparisons also catch a
  // size that is not a number.
  if (!display || !(display->bounds.width > 0) || !(display->bounds.height > 0)) return {0.5, 0.5};
  const auto& b = display->bounds;
  return {clamp01((p.x - b.x) / b.width), clamp01((p.y - b.y) / b.height)};
}

void InputCapture::checkEdge(const TapEvent& e) {
  if (!settings_.edgeSwitch.get()) return;
  const double now = clock_.now();
  // Asked again inside move(), but here it spares listing the displays for each mouse event during
  // the cooldown.
  if (edge_.coolingDown(now)) return;
  const auto displays = displays_.displays();
  if (displays.empty()) return;
  platform::PointRect desktop = displays.front().bounds;
  // Grows the rectangle display by display: 1920x1080 at (0, 0) and 1280x1024 at (-1280, 0) give x
  // = -1280, width 3200 and height 1080.
  for (std::size_t i = 1; i < std::min(displays.size(), kMaxDisplays); ++i) {
    const auto& b = displays[i].bounds;
    const double x0 = std::min(desktop.x, b.x), y0 = std::min(desktop.y, b.y);
    const double x1 = std::max(desktop.maxX(), b.maxX()), y1 = std::max(desktop.maxY(), b.maxY());
    desktop = {x0, y0, x1 - x0, y1 - y0};
  }
  if (!(desktop.width > 0)) return;
  // While input stays here the side towards the sender is watched, while it goes there
  // the opposite side: with edgeSide left a push at the left edge hands over and, while
  // forwarding, a push at the right edge comes back.
  const model::EdgeSide leftWatchedFor = forwarding_ ? model::EdgeSide::right : model::EdgeSide::left;
  const bool watchLeft = settings_.edgeSide.get() == leftWatchedFor;
  if (auto warp = edge_.move(now, e.location, e.deltaX, watchLeft, desktop)) {
    // Fixed now and passed along, so that a toggle running before the posted call can be noticed
    // by the receiver.
    const bool toRemote = !forwarding_;
    base::Queue::main().async([this, alive = std::weak_ptr<bool>(alive_), toRemote, at = *warp] {
      if (alive.lock() && onEdgeSwitch) onEdgeSwitch(toRemote, at);
    });
  }
}

}  // namespace orv::stream
