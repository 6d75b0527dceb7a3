/*
 * Replays the receiver's input events on the local system and remembers what is held down, so that
 * it can all be let go later. handle takes the lock and dispatches to one private method per event
 * type; those methods update the held keys, buttons, flags and last point, then post. Fractional
 * positions pass through point(), which needs a known display. releaseAll uses the same state to
 * post the missing releases. Each posted event carries marker as its user data.
 */
#include "stream/sender/InputInjector.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/Facilities.h"
#include "platform/KeyCodes.h"

namespace orv::stream {
namespace {

using platform::InputEventType;

constexpr std::int64_t kMaxButton = 4294967295;  // buttons are unsigned 32-bit numbers

// Rounded to the nearest whole step, halves away from zero, within the wheel's range.
std::int32_t wheel(double delta) {
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  // Clamping comes before the cast, which could not represent larger values: 3e9 becomes
  // 2147483647, and 2.5 becomes 3.
  return static_cast<std::int32_t>(std::lround(std::clamp(delta, -kMax, kMax)));
}

}  // namespace

InputInjector::InputInjector(std::shared_ptr<platform::InputInjection> injection,
                             std::shared_ptr<platform::DisplaySystem> displays)
    : injection_(injection ? std::move(injection) : platform::facilities().inputInjection),
      displays_(displays ? std::move(displays) : platform::facilities().displays) {}

void InputInjector::setDisplayID(platform::DisplayId id) {
  std::lock_guard lock(mutex_);
  displayID_ = id;
}

void InputInjector::handle(const model::InputEvent& event) {
  // Held until the event is posted, so state and posted events keep the same order across threads.
  // The private methods rely on this lock and take none themselves.
  std::lock_guard lock(mutex_);
  std::visit(
      [this](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, model::input::Key>) key(e);
        if constexpr (std::is_same_v<T, model::input::Flags>) flags(e);
        if constexpr (std::is_same_v<T, model::input::MouseMove>) mouseMove(e);
        if constexpr (std::is_same_v<T, model::input::MouseButton>) mouseButton(e);
        if constexpr (std::is_same_v<T, model::input::Scroll>) scroll(e);
      },
      event);
}

void InputInjector::key(const model::input::Key& e) {
  if (e.down) {
    // A repeated key down leaves one entry but is still posted, so a single key up clears it.
    keys_.insert(e.code);
  } else {
    keys_.erase(e.code);
  }
  flags_ = e.flags;
  injection_->postKey({e.down ? InputEventType::keyDown : InputEventType::keyUp, e.code, e.flags, marker});
}

void InputInjector::flags(const model::input::Flags& e) {
  flags_ = e.flags;
  if (auto m = platform::modifierKey(e.code)) {
    // A flags event does not say whether its key went down or up. That is worked out from the new
    // flags and from whether the key was already held.
    if (platform::modifierDownAfter(*m, e.flags, keys_.count(e.code) != 0)) {
      keys_.insert(e.code);
    } else {
      keys_.erase(e.code);
    }
  }
  injection_->postKey({InputEventType::flagsChanged, e.code, e.flags, marker});
}

void InputInjector::mouseMove(const model::input::MouseMove& e) {
  auto at = point(e.x, e.y);
  if (!at) return;
  platform::MouseInput m;
  m.location = *at;
  m.userData = marker;
  // A move with a button held must be posted as a drag of that button. With several held, left
  // wins over right, and right over the others.
  if (pressed_.count(0) != 0) {
    m.type = InputEventType::leftMouseDragged;
    m.button = 0;
  } else if (pressed_.count(1) != 0) {
    m.type = InputEventType::rightMouseDragged;
    m.button = 1;
  } else if (!pressed_.empty()) {
    m.type = InputEventType::otherMouseDragged;
    m.button = *pressed_.begin();
  } else {
    m.type = InputEventType::mouseMoved;
    m.button = 0;
  }
  if (lastPoint_) {
    // Whole points, cut toward zero: a move from 10 to 12.7 gives 2. The first event has no
    // earlier point to measure from.
    m.deltaX = static_cast<std::int64_t>(std::trunc(at->x - lastPoint_->x));
    m.deltaY = static_cast<std::int64_t>(std::trunc(at->y - lastPoint_->y));
  }
  lastPoint_ = *at;
  injection_->postMouse(m);
}

void InputInjector::mouseButton(const model::input::MouseButton& e) {
  if (e.button < 0 || e.button > kMaxButton) return;
  // Resolved before pressed_ changes, so a press that cannot be posted is not remembered as held.
  auto at = point(e.x, e.y);
  if (!at) return;
  platform::MouseInput m;
  if (e.down) {
    pressed_.insert(e.button);
    m.type = e.button == 0   ? InputEventType::leftMouseDown
             : e.button == 1 ? InputEventType::rightMouseDown
                             : InputEventType::otherMouseDown;
  } else {
    pressed_.erase(e.button);
    m.type = e.button == 0   ? InputEventType::leftMouseUp
             : e.button == 1 ? InputEventType::rightMouseUp
                             : InputEventType::otherMouseUp;
  }
  m.location = *at;
  m.button = e.button;
  // A click count below 1 is raised to 1, the value for a single click.
  m.clickState = std::max<std::int64_t>(e.clicks, 1);
  m.userData = marker;
  lastPoint_ = *at;
  injection_->postMouse(m);
}

void InputInjector::scroll(const model::input::Scroll& e) {
  platform::ScrollInput s;
  // The first wheel axis is vertical and the second horizontal, hence dy before dx. The point
  // deltas below take the values without the rounding.
  s.wheel1 = wheel(e.dy);
  s.wheel2 = wheel(e.dx);
  s.pointDelta1 = e.dy;
  s.pointDelta2 = e.dx;
  s.continuous = e.continuous;
  s.phase = e.phase;
  s.momentum = e.momentum;
  s.userData = marker;
  injection_->postScroll(s);
}

std::optional<platform::Point> InputInjector::point(double x, double y) {
  auto display = displays_.display(displayID_);
  if (!display) return std::nullopt;
  const auto& b = display->bounds;
  // A negative coordinate on either axis means that no position was given. Otherwise the fraction
  // is capped and mapped into the bounds: 0.25 on a display at x 1920 with width 1000 gives 2170.
  if (x >= 0 && y >= 0) {
    x = std::min(x, kMaxFraction);
    y = std::min(y, kMaxFraction);
    return platform::Point{b.x + b.width * x, b.y + b.height * y};
  }
  if (lastPoint_) return lastPoint_;
  return platform::Point{b.x + b.width / 2, b.y + b.height / 2};
}

// Takes the fallback of point(), so the middle results only while there is no last point.
std::optional<platform::Point> InputInjector::centre() { return point(-1, -1); }

// Buttons are released first, then keys. The state is empty afterwards, so a second call posts
// nothing.
void InputInjector::releaseAll() {
  std::lock_guard lock(mutex_);
  for (std::int64_t button : pressed_) {
    platform::MouseInput m;
    m.type = button == 0   ? InputEventType::leftMouseUp
             : button == 1 ? InputEventType::rightMouseUp
                           : InputEventType::otherMouseUp;
    // A button that went down was posted at a point, so lastPoint_ is set here.
    m.location = lastPoint_.value_or(centre().value_or(platform::Point{}));
    m.button = button;
    m.clickState = 1;
    m.userData = marker;
    lastPoint_ = m.location;
    injection_->postMouse(m);
  }
  pressed_.clear();

  // Then every key, and the modifiers all at once: a flags change of the left Command key
  // with no flag left (as the receiving side does when it stops forwarding).
  bool modifiers = (flags_ & platform::keyflag::kHeldModifiers) != 0;
  for (std::uint16_t code : keys_) {
    if (platform::modifierKey(code)) {
      modifiers = true;
      // Modifier keys get no key up of their own; the single flags change after the loop covers
      // them all.
      continue;
    }
    injection_->postKey({InputEventType::keyUp, code, 0, marker});
  }
  if (modifiers) injection_->postKey({InputEventType::flagsChanged, platform::keycode::kCommand, 0, marker});
  keys_.clear();
  flags_ = 0;
}

}  // namespace orv::stream
