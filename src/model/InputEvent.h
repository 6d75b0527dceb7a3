#pragma once
// One keyboard or mouse event that the displaying side forwards to the sending side,
// carried in the `input` message. Key codes, modifier flags, mouse buttons and scroll
// phases keep the numbering of the wire (the original platform's); the platform layer
// translates at its edge.

#include <array>
#include <cstdint>
#include <string_view>
#include <variant>

namespace orv::model {
namespace input {

// A key went down or up.
struct Key {
  std::uint16_t code = 0;  // virtual key code
  bool down = false;
  std::uint64_t flags = 0;  // modifier-flag bits of the event
  bool operator==(const Key&) const = default;
};

// A modifier key changed; `flags` holds the modifier bits after the change.
struct Flags {
  std::uint16_t code = 0;
  std::uint64_t flags = 0;
  bool operator==(const Flags&) const = default;
};

// Positions are fractions 0 to 1 of the displayed stream, origin top left.
struct MouseMove {
  double x = 0;
  double y = 0;
  bool operator==(const MouseMove&) const = default;
};

struct MouseButton {
  std::int64_t button = 0;  // 0 left, 1 right, else the platform's button number
  bool down = false;
  double x = 0;
  double y = 0;
  std::int64_t clicks = 0;  // the event's click count
  bool operator==(const MouseButton&) const = default;
};

struct Scroll {
  double dx = 0;  // points
  double dy = 0;
  bool continuous = false;  // a trackpad rather than a wheel
  std::int64_t phase = 0;   // scroll and momentum phase, passed through
  std::int64_t momentum = 0;
  bool operator==(const Scroll&) const = default;
};

}  // namespace input

using InputEvent =
    std::variant<input::Key, input::Flags, input::MouseMove, input::MouseButton, input::Scroll>;

// The JSON names of the cases, in the order of the variant.
inline constexpr std::array<std::string_view, 5> kInputEventNames = {"key", "flags", "mouseMove",
                                                                     "mouseButton", "scroll"};
static_assert(kInputEventNames.size() == std::variant_size_v<InputEvent>);

}  // namespace orv::model
