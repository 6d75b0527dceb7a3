#pragma once
// The wire's numbering of keys, modifier flags and mouse buttons: the virtual key codes
// and event-flag bits of the platform the peer protocol was first written for. Input
// events carry them unchanged between computers; each backend translates at its own edge
// (on X11: platform/linux/internal/KeyMap.h).
//
// Key codes name a key by its place on the keyboard (code 0 is the key right of Caps Lock,
// "A" on a US layout), not by the character it types. Only the codes that portable code
// must know by name are listed here; the full table lives in each backend's key map.

#include <array>
#include <cstdint>
#include <optional>

namespace orv::platform {

namespace keyflag {
// Device-independent modifier bits.
inline constexpr std::uint64_t kAlphaShift = 0x10000;  // Caps Lock is on
inline constexpr std::uint64_t kShift = 0x20000;
inline constexpr std::uint64_t kControl = 0x40000;
inline constexpr std::uint64_t kOption = 0x80000;    // Alt on PC keyboards
inline constexpr std::uint64_t kCommand = 0x100000;  // Super (the Windows key) on PC keyboards
inline constexpr std::uint64_t kNumericPad = 0x200000;
inline constexpr std::uint64_t kHelp = 0x400000;
inline constexpr std::uint64_t kSecondaryFn = 0x800000;
// The four modifiers that are held (Caps Lock is a lock, not held).
inline constexpr std::uint64_t kHeldModifiers = kShift | kControl | kOption | kCommand;

// Device-dependent bits that say which of a pair of modifier keys is down. Peers may send
// them; when none of a pair's bits is present only the device-independent bit counts.
inline constexpr std::uint64_t kLeftControl = 0x1;
inline constexpr std::uint64_t kLeftShift = 0x2;
inline constexpr std::uint64_t kRightShift = 0x4;
inline constexpr std::uint64_t kLeftCommand = 0x8;
inline constexpr std::uint64_t kRightCommand = 0x10;
inline constexpr std::uint64_t kLeftOption = 0x20;
inline constexpr std::uint64_t kRightOption = 0x40;
inline constexpr std::uint64_t kRightControl = 0x2000;
}  // namespace keyflag

namespace keycode {
inline constexpr std::uint16_t kA = 0x00;
inline constexpr std::uint16_t kReturn = 0x24;
inline constexpr std::uint16_t kRightCommand = 0x36;
inline constexpr std::uint16_t kCommand = 0x37;  // the left one
inline constexpr std::uint16_t kShift = 0x38;
inline constexpr std::uint16_t kCapsLock = 0x39;
inline constexpr std::uint16_t kOption = 0x3A;
inline constexpr std::uint16_t kControl = 0x3B;
inline constexpr std::uint16_t kRightShift = 0x3C;
inline constexpr std::uint16_t kRightOption = 0x3D;
inline constexpr std::uint16_t kRightControl = 0x3E;
inline constexpr std::uint16_t kFunction = 0x3F;
}  // namespace keycode

// A modifier key that is held down (Shift, Control, Option, Command, left or right), with
// its device-independent bit and the device-dependent bits of its own side and of its pair.
struct ModifierKey {
  std::uint16_t code = 0;
  std::uint64_t flag = 0;   // e.g. keyflag::kShift
  std::uint64_t side = 0;   // e.g. keyflag::kLeftShift
  std::uint64_t sides = 0;  // both sides' bits, e.g. kLeftShift | kRightShift
  std::uint16_t first = 0;  // the left key of the pair, pressed when only the flag says "held"
  bool operator==(const ModifierKey&) const = default;
};

inline constexpr std::array<ModifierKey, 8> kModifierKeys = {{
    {keycode::kShift, keyflag::kShift, keyflag::kLeftShift, keyflag::kLeftShift | keyflag::kRightShift,
     keycode::kShift},
    {keycode::kRightShift, keyflag::kShift, keyflag::kRightShift, keyflag::kLeftShift | keyflag::kRightShift,
     keycode::kShift},
    {keycode::kControl, keyflag::kControl, keyflag::kLeftControl,
     keyflag::kLeftControl | keyflag::kRightControl, keycode::kControl},
    {keycode::kRightControl, keyflag::kControl, keyflag::kRightControl,
     keyflag::kLeftControl | keyflag::kRightControl, keycode::kControl},
    {keycode::kOption, keyflag::kOption, keyflag::kLeftOption, keyflag::kLeftOption | keyflag::kRightOption,
     keycode::kOption},
    {keycode::kRightOption, keyflag::kOption, keyflag::kRightOption,
     keyflag::kLeftOption | keyflag::kRightOption, keycode::kOption},
    {keycode::kCommand, keyflag::kCommand, keyflag::kLeftCommand,
     keyflag::kLeftCommand | keyflag::kRightCommand, keycode::kCommand},
    {keycode::kRightCommand, keyflag::kCommand, keyflag::kRightCommand,
     keyflag::kLeftCommand | keyflag::kRightCommand, keycode::kCommand},
}};

// The held modifier key with this code; none for any other key (Caps Lock included).
inline std::optional<ModifierKey> modifierKey(std::uint16_t code) {
  for (const auto& m : kModifierKeys) {
    if (m.code == code) return m;
  }
  return std::nullopt;
}

// Whether modifier key `m` is down after a flags change of that key, given the flags
// after the change and whether it was down before: up when its flag is gone; else by its
// own side's bit when the flags carry either side's bit; else (a peer that sends no side
// bits) the change of this key turned it over.
inline bool modifierDownAfter(const ModifierKey& m, std::uint64_t flags, bool wasDown) {
  if ((flags & m.flag) == 0) return false;
  if ((flags & m.sides) != 0) return (flags & m.side) != 0;
  return !wasDown;
}

// Mouse buttons: 0 the left, 1 the right, 2 the middle, 3 and 4 back and forward, then
// further buttons in order.
namespace mousebutton {
inline constexpr std::int64_t kLeft = 0;
inline constexpr std::int64_t kRight = 1;
inline constexpr std::int64_t kMiddle = 2;
}  // namespace mousebutton

}  // namespace orv::platform
