/*
 * Hands events posted by a test to the handler given to start(). The tap holds the handler and the
 * keyboard state, while the session shares ownership of the tap and clears both when destroyed.
 */
#include "platform/sim/SimEventTap.h"

#include "platform/KeyCodes.h"

namespace orv::platform::sim {

class SimEventTap::Session final : public EventTapSession {
 public:
  explicit Session(std::shared_ptr<SimEventTap> tap) : tap_(std::move(tap)) {}
  ~Session() override {
    tap_->handler_ = nullptr;
    tap_->keyboardTaken_ = false;
  }
  base::Status takeKeyboard(bool take) override {
    // Only taking can be refused; giving the keyboard back succeeds regardless.
    if (take && tap_->refuseKeyboard_)
      return base::makeError(base::Errc::unavailable, *tap_->refuseKeyboard_);
    tap_->keyboardTaken_ = take;
    return {};
  }

 private:
  std::shared_ptr<SimEventTap> tap_;
};

base::Result<std::unique_ptr<EventTapSession>> SimEventTap::start(
    std::function<void(const TapEvent&)> onEvent) {
  if (refuseStart_) return base::makeError(base::Errc::unavailable, *refuseStart_);
  ++starts_;
  handler_ = std::move(onEvent);
  // shared_from_this() requires the tap to be owned by a shared_ptr already.
  return std::unique_ptr<EventTapSession>(new Session(shared_from_this()));
}

std::optional<TapEvent> SimEventTap::windowKey(bool down, std::uint32_t nativeCode,
                                               std::uint32_t nativeModifiers, bool autoRepeat) {
  // A larger code would be cut by the cast: 0x10001 would pass as 1.
  if (nativeCode > 0xFFFF) return std::nullopt;
  TapEvent e;
  e.keyCode = static_cast<std::uint16_t>(nativeCode);
  e.flags = nativeModifiers;
  e.autoRepeat = autoRepeat;
  const bool modifier = modifierKey(e.keyCode).has_value() || e.keyCode == keycode::kCapsLock;
  e.type = modifier ? InputEventType::flagsChanged : down ? InputEventType::keyDown : InputEventType::keyUp;
  return e;
}

void SimEventTap::deliver(const TapEvent& event) {
  // Calls a copy, so the handler may end its own session, which clears handler_.
  if (auto handler = handler_) handler(event);
}

}  // namespace orv::platform::sim
