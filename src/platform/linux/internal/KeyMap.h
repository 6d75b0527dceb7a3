#pragma once
// The one translation between the wire's keyboard numbering (platform/KeyCodes.h: key
// codes, modifier flags, mouse buttons) and an X server's keyboard, used both ways: by
// input injection (wire -> X) and by input capture (X -> wire).
//
// Keys by position. Wire key codes name places on the keyboard, so each row of the table
// names its place by its XKB key name ("AC01" is the key right of Caps Lock, "LSGT" the
// ISO key beside the left Shift) and the server's current keyboard description says which
// keycode lies there. The sending computer's own layout then decides the character, as it
// would for its own keyboard. A row also holds the keysym its key has in the US layout:
// only where the server's description has no such key name is the key found by that
// keysym instead (and back). Command is Super, Option is Alt, Control is Control.
//
// Every key of a full-size ANSI and ISO PC keyboard has a row, with the function keys and
// the keypad: Insert is the wire's Help key, Num Lock its keypad Clear, Print, Scroll Lock
// and Pause its F13, F14 and F15 (X's own F13 to F15 keys read as those codes too), Menu
// its contextual-menu key. The ISO key beside the left Shift is the wire's ISO section key
// (0x0A) and the key left of 1 its grave key (0x32). The wire's Fn key has no row.
//
// Modifier state. X reports Shift, Lock, Control and Mod1..Mod5 in an event's state;
// which ModN is Alt and which is Super comes from the server's modifier map (the ones
// holding Alt_L/Alt_R/Meta_L/Meta_R and Super_L/Super_R; Mod1 and Mod4 when none does).
// Lock is the wire's Caps Lock flag. Num Lock and the other modifiers have no wire flag.
// The wire's device-dependent bits (which side of a pair is down) are neither produced nor
// needed here; see platform/KeyCodes.h for reading them.
//
// A KeyMap is a value: read it from the server with readKeyboard() when the backend starts
// and again after a MappingNotify. It is immutable and may be used from any thread.
//
// This header does not include Xlib (whose macros clash with our names); its X types are
// declared as Xlib declares them.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

typedef struct _XDisplay Display;  // as <X11/Xlib.h> has it

namespace orv::platform::linux_ {

using KeySym = unsigned long;  // as <X11/X.h> has it

// X's modifier bits in an event's state.
inline constexpr unsigned int kShiftMask = 1u << 0, kLockMask = 1u << 1, kControlMask = 1u << 2,
                              kMod1Mask = 1u << 3, kMod2Mask = 1u << 4, kMod3Mask = 1u << 5,
                              kMod4Mask = 1u << 6, kMod5Mask = 1u << 7;

// One key of the table.
struct KeyRow {
  std::uint16_t wire = 0;       // wire key code
  const char* name = nullptr;   // XKB key name of its place (at most 4 characters)
  const char* alias = nullptr;  // another name some keymaps use for that place, or nullptr
  std::uint32_t keysym = 0;     // its keysym in the US layout (the fall-back)
  bool toX = true;              // false: a second X key that reads as this wire code
};

// Every row, wire -> X rows first in wire-code order, then the X -> wire-only rows.
std::span<const KeyRow> keyRows();

// What an X server says about its keyboard, as plain data (tests build one by hand).
struct KeyboardDescription {
  std::map<std::uint8_t, std::string> names;            // keycode -> XKB key name
  std::map<std::string, std::string> aliases;           // alias -> the name it stands for
  std::map<std::uint8_t, std::vector<KeySym>> keysyms;  // keycode -> group 1 levels 1, 2, ...
  std::array<std::vector<std::uint8_t>, 8> modifiers;   // Shift, Lock, Control, Mod1..Mod5
};

// Reads the server's current description (XKB key names and aliases, the core keyboard
// mapping and the modifier map). Without XKB the names stay empty and keysyms decide.
KeyboardDescription readKeyboard(Display* display);

class KeyMap {
 public:
  KeyMap() = default;  // knows no key
  explicit KeyMap(const KeyboardDescription& keyboard);

  // The X keycode that lies where the wire key does; none when this server has no such
  // key or the code has no row.
  std::optional<std::uint8_t> keycode(std::uint16_t wire) const;
  // The wire key code of an X key; none for keys without a row.
  std::optional<std::uint16_t> wireCode(std::uint8_t keycode) const;

  // An X event state (its modifier bits) as wire flags, and back. Only Shift, Lock,
  // Control, Alt and Super carry over.
  std::uint64_t wireFlags(unsigned int xState) const;
  unsigned int xState(std::uint64_t wireFlags) const;

  unsigned int altMask() const { return altMask_; }
  unsigned int superMask() const { return superMask_; }
  // The modifier that holds Num Lock (Mod2Mask on most servers); 0 when none does.
  unsigned int numLockMask() const { return numLockMask_; }

 private:
  std::array<std::uint8_t, 128> toX_{};    // wire code -> keycode, 0 for none
  std::array<std::int32_t, 256> fromX_{};  // keycode -> wire code, -1 for none
  unsigned int altMask_ = kMod1Mask;
  unsigned int superMask_ = kMod4Mask;
  unsigned int numLockMask_ = 0;
};

// Mouse buttons: wire 0 left, 1 right, 2 middle, 3 back, 4 forward, 5 and up further
// buttons; X 1 left, 2 middle, 3 right, 4 to 7 the wheels, 8 back, 9 forward, 10 and up
// further buttons. None for wire buttons X cannot number (above 250) and for X's wheels.
std::optional<unsigned int> xButton(std::int64_t wireButton);
std::optional<std::int64_t> wireButton(unsigned int xButton);

}  // namespace orv::platform::linux_
