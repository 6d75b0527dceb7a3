/*
 * Builds the lookup tables of a KeyMap from an X server's description of its keyboard, and
 * translates key codes, modifier bits and mouse buttons in both directions. readKeyboard copies
 * the server's replies into a plain KeyboardDescription. The KeyMap constructor then walks kRows,
 * matching by key name first and by keysym second, and finally derives the modifier masks. A table
 * slot that has been filled is not overwritten, so the order of the rows and of the passes decides
 * which key wins. The lookups afterwards only read.
 */
#include "platform/linux/internal/KeyMap.h"

#include <algorithm>
#include <cstring>

#include "platform/KeyCodes.h"

// Last: Xlib's macros (Status, None, Bool) clash with other headers.
#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

// The header repeats these X constants because it does not include Xlib; a difference in one of
// the four compared here stops the build.
static_assert(orv::platform::linux_::kMod1Mask == Mod1Mask && orv::platform::linux_::kMod4Mask == Mod4Mask &&
              orv::platform::linux_::kShiftMask == ShiftMask && orv::platform::linux_::kMod5Mask == Mod5Mask);

namespace orv::platform::linux_ {
namespace {

// The wire codes are the other platform's virtual key codes (its ANSI names in the
// comments); the names are xkeyboard-config's key names of a PC keyboard.
constexpr KeyRow kRows[] = {
    {0x00, "AC01", nullptr, XK_a},     // A
    {0x01, "AC02", nullptr, XK_s},     // S
    {0x02, "AC03", nullptr, XK_d},     // D
    {0x03, "AC04", nullptr, XK_f},     // F
    {0x04, "AC06", nullptr, XK_h},     // H
    {0x05, "AC05", nullptr, XK_g},     // G
    {0x06, "AB01", nullptr, XK_z},     // Z
    {0x07, "AB02", nullptr, XK_x},     // X
    {0x08, "AB03", nullptr, XK_c},     // C
    {0x09, "AB04", nullptr, XK_v},     // V
    {0x0A, "LSGT", nullptr, XK_less},  // ISO section: the ISO key beside the left Shift
    {0x0B, "AB05", nullptr, XK_b},     // B
    {0x0C, "AD01", nullptr, XK_q},     // Q
    {0x0D, "AD02", nullptr, XK_w},     // W
    {0x0E, "AD03", nullptr, XK_e},     // E
    {0x0F, "AD04", nullptr, XK_r},     // R
    {0x10, "AD06", nullptr, XK_y},     // Y
    {0x11, "AD05", nullptr, XK_t},     // T
    {0x12, "AE01", nullptr, XK_1},
    {0x13, "AE02", nullptr, XK_2},
    {0x14, "AE03", nullptr, XK_3},
    {0x15, "AE04", nullptr, XK_4},
    {0x16, "AE06", nullptr, XK_6},
    {0x17, "AE05", nullptr, XK_5},
    {0x18, "AE12", nullptr, XK_equal},
    {0x19, "AE09", nullptr, XK_9},
    {0x1A, "AE07", nullptr, XK_7},
    {0x1B, "AE11", nullptr, XK_minus},
    {0x1C, "AE08", nullptr, XK_8},
    {0x1D, "AE10", nullptr, XK_0},
    {0x1E, "AD12", nullptr, XK_bracketright},
    {0x1F, "AD09", nullptr, XK_o},  // O
    {0x20, "AD07", nullptr, XK_u},  // U
    {0x21, "AD11", nullptr, XK_bracketleft},
    {0x22, "AD08", nullptr, XK_i},  // I
    {0x23, "AD10", nullptr, XK_p},  // P
    {0x24, "RTRN", nullptr, XK_Return},
    {0x25, "AC09", nullptr, XK_l},  // L
    {0x26, "AC07", nullptr, XK_j},  // J
    {0x27, "AC11", nullptr, XK_apostrophe},
    {0x28, "AC08", nullptr, XK_k},  // K
    {0x29, "AC10", nullptr, XK_semicolon},
    {0x2A, "BKSL", "AC12", XK_backslash},  // also the ISO key left of Return
    {0x2B, "AB08", nullptr, XK_comma},
    {0x2C, "AB10", nullptr, XK_slash},
    {0x2D, "AB06", nullptr, XK_n},  // N
    {0x2E, "AB07", nullptr, XK_m},  // M
    {0x2F, "AB09", nullptr, XK_period},
    {0x30, "TAB", nullptr, XK_Tab},
    {0x31, "SPCE", nullptr, XK_space},
    {0x32, "TLDE", nullptr, XK_grave},      // the key left of 1
    {0x33, "BKSP", nullptr, XK_BackSpace},  // Delete
    {0x35, "ESC", nullptr, XK_Escape},
    {0x36, "RWIN", "RMTA", XK_Super_R},  // right Command
    {0x37, "LWIN", "LMTA", XK_Super_L},  // Command
    {0x38, "LFSH", nullptr, XK_Shift_L},
    {0x39, "CAPS", nullptr, XK_Caps_Lock},
    {0x3A, "LALT", nullptr, XK_Alt_L},  // Option
    {0x3B, "LCTL", nullptr, XK_Control_L},
    {0x3C, "RTSH", nullptr, XK_Shift_R},
    {0x3D, "RALT", "ALGR", XK_Alt_R},  // right Option
    {0x3E, "RCTL", nullptr, XK_Control_R},
    {0x40, "FK17", nullptr, XK_F17},
    {0x41, "KPDL", nullptr, XK_KP_Decimal},
    {0x43, "KPMU", nullptr, XK_KP_Multiply},
    {0x45, "KPAD", nullptr, XK_KP_Add},
    {0x47, "NMLK", nullptr, XK_Num_Lock},  // keypad Clear
    {0x48, "VOL+", nullptr, XF86XK_AudioRaiseVolume},
    {0x49, "VOL-", nullptr, XF86XK_AudioLowerVolume},
    {0x4A, "MUTE", nullptr, XF86XK_AudioMute},
    {0x4B, "KPDV", nullptr, XK_KP_Divide},
    {0x4C, "KPEN", nullptr, XK_KP_Enter},
    {0x4E, "KPSU", nullptr, XK_KP_Subtract},
    {0x4F, "FK18", nullptr, XK_F18},
    {0x50, "FK19", nullptr, XK_F19},
    {0x51, "KPEQ", nullptr, XK_KP_Equal},
    {0x52, "KP0", nullptr, XK_KP_0},
    {0x53, "KP1", nullptr, XK_KP_1},
    {0x54, "KP2", nullptr, XK_KP_2},
    {0x55, "KP3", nullptr, XK_KP_3},
    {0x56, "KP4", nullptr, XK_KP_4},
    {0x57, "KP5", nullptr, XK_KP_5},
    {0x58, "KP6", nullptr, XK_KP_6},
    {0x59, "KP7", nullptr, XK_KP_7},
    {0x5A, "FK20", nullptr, XK_F20},
    {0x5B, "KP8", nullptr, XK_KP_8},
    {0x5C, "KP9", nullptr, XK_KP_9},
    {0x60, "FK05", nullptr, XK_F5},
    {0x61, "FK06", nullptr, XK_F6},
    {0x62, "FK07", nullptr, XK_F7},
    {0x63, "FK03", nullptr, XK_F3},
    {0x64, "FK08", nullptr, XK_F8},
    {0x65, "FK09", nullptr, XK_F9},
    {0x67, "FK11", nullptr, XK_F11},
    {0x69, "PRSC", nullptr, XK_Print},  // F13
    {0x6A, "FK16", nullptr, XK_F16},
    {0x6B, "SCLK", nullptr, XK_Scroll_Lock},  // F14
    {0x6D, "FK10", nullptr, XK_F10},
    {0x6E, "COMP", "MENU", XK_Menu},  // contextual menu
    {0x6F, "FK12", nullptr, XK_F12},
    {0x71, "PAUS", nullptr, XK_Pause},  // F15
    {0x72, "INS", nullptr, XK_Insert},  // Help
    {0x73, "HOME", nullptr, XK_Home},
    {0x74, "PGUP", nullptr, XK_Prior},
    {0x75, "DELE", nullptr, XK_Delete},  // forward delete
    {0x76, "FK04", nullptr, XK_F4},
    {0x77, "END", nullptr, XK_End},
    {0x78, "FK02", nullptr, XK_F2},
    {0x79, "PGDN", nullptr, XK_Next},
    {0x7A, "FK01", nullptr, XK_F1},
    {0x7B, "LEFT", nullptr, XK_Left},
    {0x7C, "RGHT", nullptr, XK_Right},
    {0x7D, "DOWN", nullptr, XK_Down},
    {0x7E, "UP", nullptr, XK_Up},
    // X -> wire only.
    {0x69, "FK13", nullptr, XK_F13, false},
    {0x6B, "FK14", nullptr, XK_F14, false},
    {0x71, "FK15", nullptr, XK_F15, false},
};

// Walks the table at compile time. `last` starts at -1 so that wire code 0 passes, and demanding a
// strictly larger code each time rules out duplicates as well as disorder. The limit of 128 is the
// size of toX_, which is indexed by these codes. Rows with `toX` false are skipped, since they
// repeat codes (0x69, 0x6B, 0x71), but no normal row may follow them.
constexpr bool rowsAreOrdered() {
  bool xOnly = false;
  int last = -1;
  for (const auto& r : kRows) {
    if (!r.toX) {
      xOnly = true;
      continue;
    }
    if (xOnly || r.wire <= last || r.wire >= 128) return false;
    last = r.wire;
  }
  return true;
}
static_assert(rowsAreOrdered(), "wire -> X rows come first, each wire code once, in order, below 128");

// Adding 1 to the complement gives the two's complement negative, which shares only the lowest set
// bit with `mask`: 0x48 gives 0x08, and 0 gives 0.
unsigned int lowestBit(unsigned int mask) { return mask & (~mask + 1u); }

// The name an XKB key name stands for, following aliases (a bounded walk: aliases may not
// loop, but a broken keymap must not hang us).
std::string canonical(const KeyboardDescription& kb, std::string name) {
  // Follows at most four aliases; a name that is not an alias comes back unchanged.
  for (int i = 0; i < 4; ++i) {
    auto it = kb.aliases.find(name);
    if (it == kb.aliases.end()) break;
    name = it->second;
  }
  return name;
}

// Looks at all levels of the key, so a symbol reached only with Shift counts too. A keycode
// without an entry has no keysyms.
bool hasKeysym(const KeyboardDescription& kb, std::uint8_t keycode, KeySym sym) {
  auto it = kb.keysyms.find(keycode);
  if (it == kb.keysyms.end()) return false;
  for (KeySym s : it->second) {
    if (s == sym) return true;
  }
  return false;
}

// The modifier bits (Mod1Mask..Mod5Mask) whose keys carry one of `syms`.
unsigned int modsWith(const KeyboardDescription& kb, std::initializer_list<KeySym> syms) {
  unsigned int mask = 0;
  // The index is also the bit number: 3 to 7 are Mod1 to Mod5, so a Super_L key listed under index
  // 6 yields 1 << 6 = 0x40, Mod4Mask. Shift, Lock and Control (0 to 2) have fixed meanings and are
  // not searched.
  for (int mod = 3; mod < 8; ++mod) {
    for (std::uint8_t kc : kb.modifiers[static_cast<std::size_t>(mod)]) {
      for (KeySym s : syms) {
        if (hasKeysym(kb, kc, s)) mask |= 1u << mod;
      }
    }
  }
  return mask;
}

}  // namespace

std::span<const KeyRow> keyRows() { return kRows; }

KeyMap::KeyMap(const KeyboardDescription& kb) {
  // Wire code 0 is a real key (A), so an empty slot here needs -1. toX_ can use 0 for that,
  // because X keycodes start at 8.
  fromX_.fill(-1);
  // Keycodes by canonical name.
  std::map<std::string, std::uint8_t> byName;
  for (const auto& [kc, name] : kb.names) {
    // emplace keeps the first entry and the map is walked by rising keycode, so the lowest keycode
    // wins when two keys share a name.
    if (!name.empty()) byName.emplace(name, kc);
  }
  // Looks a table name up through the server's aliases; 0 means not found. If the server calls a
  // key "LMTA" and lists LWIN as an alias of it, find("LWIN") still arrives at that key.
  auto find = [&](const char* name) -> std::uint8_t {
    if (name == nullptr) return 0;
    auto it = byName.find(canonical(kb, name));
    return it == byName.end() ? 0 : it->second;
  };

  // By position first.
  for (const auto& r : kRows) {
    std::uint8_t kc = find(r.name);
    if (kc == 0) kc = find(r.alias);
    if (kc == 0) continue;
    // The two directions are filled independently. For the "FK13" row `toX` is false, so its
    // keycode reads as 0x69 while toX_[0x69] keeps the Print key, placed by an earlier row.
    if (r.toX && toX_[r.wire] == 0) toX_[r.wire] = kc;
    if (fromX_[kc] < 0) fromX_[kc] = r.wire;
  }
  // Then by keysym, for what the names left open: the keycode with the row's keysym on
  // its first level, else on any level.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& r : kRows) {
      for (const auto& [kc, syms] : kb.keysyms) {
        if (syms.empty()) continue;
        const bool hit = pass == 0 ? syms.front() == r.keysym : hasKeysym(kb, kc, r.keysym);
        if (!hit) continue;
        // Takes only a keycode that no row has claimed. On a US layout without key names, the
        // first pass gives the comma key to 0x2B; when the second finds "less" on its Shift level
        // for row 0x0A, the key is already taken and 0x0A stays without one.
        if (r.toX && toX_[r.wire] == 0 && fromX_[kc] < 0) {
          toX_[r.wire] = kc;
          fromX_[kc] = r.wire;
        } else if (fromX_[kc] < 0 && kb.names.count(kc) == 0) {
          // Reached when the row already has its key or is X -> wire only: a further key with the
          // same symbol reads as the same wire code. A key that has a name is left out, since its
          // place is known and has no row.
          fromX_[kc] = r.wire;
        }
      }
    }
  }

  // When no key is found the member defaults, Mod1 and Mod4, stay. With Alt on Mod1 and Meta
  // beside Super on Mod4, altMask_ is first 0x48 and drops to 0x08 once Super's bit is removed
  // below.
  if (auto alt = modsWith(kb, {XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R}); alt != 0) altMask_ = alt;
  if (auto super = modsWith(kb, {XK_Super_L, XK_Super_R}); super != 0) superMask_ = super;
  // A server that puts Meta and Super on one modifier: that modifier is Command.
  altMask_ &= ~superMask_;
  // Reached when Super held every Alt bit. If Super is itself on Mod1 the mask stays 0; then
  // wireFlags never reports Option and xState adds no bit for it.
  if (altMask_ == 0) altMask_ = Mod1Mask & ~superMask_;
  numLockMask_ = modsWith(kb, {XK_Num_Lock});
}

std::optional<std::uint8_t> KeyMap::keycode(std::uint16_t wire) const {
  // The bound comes first: `wire` can be as large as 65535 while the table has 128 slots.
  if (wire >= toX_.size() || toX_[wire] == 0) return std::nullopt;
  return toX_[wire];
}

std::optional<std::uint16_t> KeyMap::wireCode(std::uint8_t keycode) const {
  // No bound is needed, as an 8-bit keycode cannot pass the end of the 256 slots.
  if (fromX_[keycode] < 0) return std::nullopt;
  return static_cast<std::uint16_t>(fromX_[keycode]);
}

std::uint64_t KeyMap::wireFlags(unsigned int state) const {
  std::uint64_t f = 0;
  if ((state & ShiftMask) != 0) f |= keyflag::kShift;
  if ((state & LockMask) != 0) f |= keyflag::kAlphaShift;
  if ((state & ControlMask) != 0) f |= keyflag::kControl;
  // altMask_ and superMask_ may hold several bits; one of them in `state` is enough.
  if ((state & altMask_) != 0) f |= keyflag::kOption;
  if ((state & superMask_) != 0) f |= keyflag::kCommand;
  return f;
}

unsigned int KeyMap::xState(std::uint64_t flags) const {
  unsigned int s = 0;
  if ((flags & keyflag::kShift) != 0) s |= ShiftMask;
  if ((flags & keyflag::kAlphaShift) != 0) s |= LockMask;
  if ((flags & keyflag::kControl) != 0) s |= ControlMask;
  // One bit suffices to express the modifier, and wireFlags reads it back as the same flag. An
  // altMask_ of 0x28 gives 0x08.
  if ((flags & keyflag::kOption) != 0) s |= lowestBit(altMask_);
  if ((flags & keyflag::kCommand) != 0) s |= lowestBit(superMask_);
  return s;
}

// Gathers names, keysyms and modifiers in separate requests; one that fails leaves its part of the
// result empty. Xlib's replies are copied and freed here, so the result does not depend on the
// display afterwards.
KeyboardDescription readKeyboard(Display* display) {
  KeyboardDescription kb;
  int minKeycode = 8, maxKeycode = 255;
  XDisplayKeycodes(display, &minKeycode, &maxKeycode);
  // Keeps the range within X's legal keycodes, which also makes the casts to 8 bits below
  // lossless.
  minKeycode = std::max(minKeycode, 8);
  maxKeycode = std::min(maxKeycode, 255);

  // XKB key names and aliases.
  int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (XkbQueryExtension(display, &opcode, &event, &error, &major, &minor)) {
    // A component mask of 0 asks for a description without any map parts; XkbGetNames then fills
    // in the names.
    XkbDescPtr desc = XkbGetMap(display, 0, XkbUseCoreKbd);
    if (desc != nullptr && XkbGetNames(display, XkbKeyNamesMask | XkbKeyAliasesMask, desc) == Success &&
        desc->names != nullptr) {
      const XkbNamesRec* names = desc->names;
      if (names->keys != nullptr) {
        // The names array is indexed by keycode, so the loop stays inside both the display's range
        // and the one of the description.
        for (int kc = std::max<int>(minKeycode, desc->min_key_code);
             kc <= std::min<int>(maxKeycode, desc->max_key_code); ++kc) {
          const char* n = names->keys[kc].name;
          // Key names are fields of four bytes with no terminator when full: "AC01" uses all four,
          // "TAB" ends at its zero byte. strnlen handles both.
          std::string name(n, strnlen(n, XkbKeyNameLength));
          if (!name.empty()) kb.names[static_cast<std::uint8_t>(kc)] = name;
        }
      }
      for (int i = 0; names->key_aliases != nullptr && i < names->num_key_aliases; ++i) {
        const XkbKeyAliasRec& a = names->key_aliases[i];
        kb.aliases[std::string(a.alias, strnlen(a.alias, XkbKeyNameLength))] =
            std::string(a.real, strnlen(a.real, XkbKeyNameLength));
      }
    }
    // Also runs when fetching the names failed; True frees the description with all its parts.
    if (desc != nullptr) XkbFreeKeyboard(desc, 0, True);
  }

  // The core mapping: group 1's levels first.
  int perKeycode = 0;
  const int count = maxKeycode - minKeycode + 1;
  KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(minKeycode), count, &perKeycode);
  if (syms != nullptr) {
    for (int i = 0; i < count; ++i) {
      std::vector<KeySym> list;
      for (int j = 0; j < perKeycode; ++j) {
        // The reply is one flat array with `perKeycode` entries for each keycode. With 7 per key
        // and a lowest keycode of 8, keycode 10 is i = 2 and owns entries 14 to 20.
        KeySym s = syms[i * perKeycode + j];
        // Empty entries are dropped, so the constructor's first pass compares with the first
        // symbol present; a key with none gets no entry at all.
        if (s != NoSymbol) list.push_back(s);
      }
      if (!list.empty()) kb.keysyms[static_cast<std::uint8_t>(minKeycode + i)] = std::move(list);
    }
    XFree(syms);
  }

  if (XModifierKeymap* mods = XGetModifierMapping(display); mods != nullptr) {
    for (int mod = 0; mod < 8; ++mod) {
      for (int k = 0; k < mods->max_keypermod; ++k) {
        // The map holds eight groups of `max_keypermod` keycodes, in the order of
        // KeyboardDescription::modifiers; unused places are 0.
        KeyCode kc = mods->modifiermap[mod * mods->max_keypermod + k];
        if (kc != 0) kb.modifiers[static_cast<std::size_t>(mod)].push_back(kc);
      }
    }
    XFreeModifiermap(mods);
  }
  return kb;
}

std::optional<unsigned int> xButton(std::int64_t wire) {
  switch (wire) {
    case 0:
      return 1u;
    case 1:
      return 3u;
    case 2:
      return 2u;
    case 3:
      return 8u;
    case 4:
      return 9u;
    default:
      break;
  }
  // Wire buttons from 5 up move by 5, past X's wheels (4 to 7) and the back and forward buttons: 5
  // becomes 10, and 250 becomes 255, the last number an 8-bit X button can have.
  if (wire < 0 || wire > 250) return std::nullopt;
  return static_cast<unsigned int>(wire + 5);
}

// The inverse of xButton, and the two must change together.
std::optional<std::int64_t> wireButton(unsigned int x) {
  switch (x) {
    case 1:
      return 0;
    case 2:
      return 2;
    case 3:
      return 1;
    case 8:
      return 3;
    case 9:
      return 4;
    default:
      break;
  }
  // Buttons 4 to 7 (the wheels) and 0 fall through the switch and end here; 10 gives 5 and 255
  // gives 250.
  if (x < 10 || x > 255) return std::nullopt;
  return static_cast<std::int64_t>(x) - 5;
}

}  // namespace orv::platform::linux_
