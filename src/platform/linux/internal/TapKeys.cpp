/*
 * Translates one X key event into a tap event, working out the flags after the event from the X
 * state before it and the set of held modifiers.
 */
#include "platform/linux/internal/TapKeys.h"

#include "platform/KeyCodes.h"

namespace orv::platform::linux_ {

std::optional<TapEvent> tapKeyEvent(const KeyMap& map, std::uint8_t keycode, bool press, unsigned int state,
                                    bool repeat, const std::set<std::uint16_t>& down) {
  const auto code = map.wireCode(keycode);
  if (!code) return std::nullopt;
  TapEvent e;
  e.keyCode = *code;
  e.autoRepeat = repeat;
  std::uint64_t f = map.wireFlags(state);
  const auto m = modifierKey(*code);
  if (m) {
    e.type = InputEventType::flagsChanged;
    if (press) {
      // The state predates the press, so the key's own flag is still missing from it.
      f |= m->flag;
    } else {
      // With both Shift keys down and one released, the other keeps the shared flag on; just the
      // released side's bit goes.
      bool other = false;
      for (std::uint16_t d : down) {
        if (auto k = modifierKey(d); k && d != *code && k->flag == m->flag) other = true;
      }
      if (!other) f &= ~m->flag;
    }
  } else if (*code == keycode::kCapsLock) {
    if (!press) return std::nullopt;
    e.type = InputEventType::flagsChanged;
    f ^= keyflag::kAlphaShift;
  } else {
    e.type = press ? InputEventType::keyDown : InputEventType::keyUp;
  }
  for (std::uint16_t d : down) {
    if (auto held = modifierKey(d)) f |= held->side;
  }
  if (m && !press) f &= ~m->side;
  e.flags = f;
  return e;
}

}  // namespace orv::platform::linux_
