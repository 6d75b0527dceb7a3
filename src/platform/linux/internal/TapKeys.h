#pragma once
// An X key event as the event tap reports it: the wire code through the key map, a
// modifier key as a modifier change with the flags after it, the keyboard's repeat flag.

#include <cstdint>
#include <optional>
#include <set>

#include "platform/EventTap.h"
#include "platform/linux/internal/KeyMap.h"

namespace orv::platform::linux_ {

// `state` is the X modifier state the event carries (the state before it); `down` the
// wire codes of the modifier keys held after it, which give the flags their left and
// right bits and keep a modifier on while the other key of its pair is still down. Caps
// Lock's press toggles the Caps Lock flag, its release is no event on the wire. None for
// a key without a wire code.
std::optional<TapEvent> tapKeyEvent(const KeyMap& map, std::uint8_t keycode, bool press, unsigned int state,
                                    bool repeat, const std::set<std::uint16_t>& down);

}  // namespace orv::platform::linux_
