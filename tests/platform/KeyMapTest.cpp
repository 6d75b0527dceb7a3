// The key map between the wire's numbering and an X keyboard, on the keyboard description
// of the Xvfb the tests run (captured with xkbcomp and xmodmap in tests/data/keymap/) and
// on small hand-made ones.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "platform/KeyCodes.h"
#include "platform/linux/internal/KeyMap.h"

// Last: Xlib's macros clash with other headers.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace orv::platform::linux_ {
namespace {

KeyboardDescription loadKeyboard(const std::string& file) {
  KeyboardDescription kb;
  std::ifstream in(std::string(ORV_TEST_DATA_DIR) + "/keymap/" + file);
  EXPECT_TRUE(in) << file;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "alias") {
      std::string alias, real;
      words >> alias >> real;
      kb.aliases[alias] = real;
    } else if (first == "modifier") {
      int mod = 0, kc = 0;
      words >> mod;
      while (words >> kc)
        kb.modifiers[static_cast<std::size_t>(mod)].push_back(static_cast<std::uint8_t>(kc));
    } else {
      const auto kc = static_cast<std::uint8_t>(std::stoi(first));
      std::string name, sym;
      words >> name;
      kb.names[kc] = name;
      while (words >> sym) {
        KeySym s = XStringToKeysym(sym.c_str());
        EXPECT_NE(s, static_cast<KeySym>(NoSymbol)) << sym;
        kb.keysyms[kc].push_back(s);
      }
    }
  }
  return kb;
}

const KeyboardDescription& xvfb() {
  static const KeyboardDescription kb = loadKeyboard("xvfb-evdev-us.txt");
  return kb;
}

bool has(const KeyboardDescription& kb, std::uint8_t kc, KeySym sym) {
  auto it = kb.keysyms.find(kc);
  return it != kb.keysyms.end() && std::find(it->second.begin(), it->second.end(), sym) != it->second.end();
}

TEST(KeyMapTest, EveryRowGoesToItsKeyAndBack) {
  const KeyMap map(xvfb());
  // The US layout gives F16 to F20 launcher keysyms, so their rows' keysyms (the fall-back
  // only) are not on their keys here.
  const std::set<std::uint16_t> launcherKeys = {0x6A, 0x40, 0x4F, 0x50, 0x5A};
  std::set<std::uint8_t> keycodes;
  for (const auto& row : keyRows()) {
    SCOPED_TRACE(testing::Message() << "wire 0x" << std::hex << row.wire << " " << row.name);
    ASSERT_TRUE(std::any_of(xvfb().names.begin(), xvfb().names.end(), [&](const auto& n) {
      return n.second == row.name;
    })) << "no key of that name";
    if (!row.toX) continue;
    auto kc = map.keycode(row.wire);
    ASSERT_TRUE(kc);
    EXPECT_EQ(xvfb().names.at(*kc), row.name);
    EXPECT_EQ(map.wireCode(*kc), row.wire);
    EXPECT_TRUE(keycodes.insert(*kc).second) << "two wire codes share keycode " << int(*kc);
    if (launcherKeys.count(row.wire) == 0) {
      EXPECT_TRUE(has(xvfb(), *kc, row.keysym)) << "wrong place";
    }
  }
}

TEST(KeyMapTest, KnownKeysLieWhereAPcKeyboardHasThem) {
  const KeyMap map(xvfb());
  struct Case {
    const char* name;
    std::uint16_t wire;
    KeySym keysym;
  };
  const Case cases[] = {
      {"A", keycode::kA, XK_a},
      {"Return", keycode::kReturn, XK_Return},
      {"left Command is Super", keycode::kCommand, XK_Super_L},
      {"right Command is Super", keycode::kRightCommand, XK_Super_R},
      {"Option is Alt", keycode::kOption, XK_Alt_L},
      {"right Option is the right Alt", keycode::kRightOption, XK_Alt_R},
      {"Control", keycode::kControl, XK_Control_L},
      {"ISO section is the key beside the left Shift", 0x0A, XK_less},
      {"grave is the key left of 1", 0x32, XK_grave},
      {"Help is Insert", 0x72, XK_Insert},
      {"keypad Clear is Num Lock", 0x47, XK_Num_Lock},
      {"F13 is Print", 0x69, XK_Print},
      {"keypad 5", 0x57, XK_KP_5},
      {"keypad Enter", 0x4C, XK_KP_Enter},
      {"F1", 0x7A, XK_F1},
      {"F12", 0x6F, XK_F12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto kc = map.keycode(c.wire);
    ASSERT_TRUE(kc);
    EXPECT_TRUE(has(xvfb(), *kc, c.keysym));
  }
  // X's own F13 to F15 keys read as the codes of Print, Scroll Lock and Pause.
  for (auto [name, wire] : {std::pair{"FK13", 0x69}, {"FK14", 0x6B}, {"FK15", 0x71}}) {
    auto it =
        std::find_if(xvfb().names.begin(), xvfb().names.end(), [&](auto& n) { return n.second == name; });
    ASSERT_NE(it, xvfb().names.end());
    EXPECT_EQ(map.wireCode(it->first), wire) << name;
  }
}

TEST(KeyMapTest, CodesWithoutARowHaveNoKey) {
  const KeyMap map(xvfb());
  for (std::uint16_t wire : {std::uint16_t{keycode::kFunction}, std::uint16_t{0x34}, std::uint16_t{0x42},
                             std::uint16_t{0x7F}, std::uint16_t{0x80}, std::uint16_t{0xFFFF}}) {
    EXPECT_EQ(map.keycode(wire), std::nullopt) << wire;
  }
  // Keys of the keyboard that the wire has no code for: the ISO Level 3 key, Henkan.
  EXPECT_EQ(map.wireCode(92), std::nullopt);
  EXPECT_EQ(map.wireCode(100), std::nullopt);
  EXPECT_EQ(KeyMap().keycode(keycode::kA), std::nullopt);
}

TEST(KeyMapTest, PositionsWinOverCharactersAndKeysymsStandInForMissingNames) {
  // A layout that swaps Y and Z: the wire's Y key is still the key where US has Y.
  KeyboardDescription swapped;
  swapped.names = {{29, "AD06"}, {52, "AB01"}};
  swapped.keysyms = {{29, {XK_z, XK_Z}}, {52, {XK_y, XK_Y}}};
  KeyMap byPosition(swapped);
  EXPECT_EQ(byPosition.keycode(0x10), 29);  // Y
  EXPECT_EQ(byPosition.keycode(0x06), 52);  // Z
  EXPECT_EQ(byPosition.wireCode(29), 0x10);

  // A server without XKB names: the US keysyms find the keys, both ways.
  KeyboardDescription unnamed;
  unnamed.keysyms = {{38, {XK_a, XK_A}}, {90, {XK_KP_Insert, XK_KP_0}}, {133, {XK_Super_L}}};
  KeyMap bySymbol(unnamed);
  EXPECT_EQ(bySymbol.keycode(keycode::kA), 38);
  EXPECT_EQ(bySymbol.keycode(0x52), 90);  // keypad 0 through its second level
  EXPECT_EQ(bySymbol.keycode(keycode::kCommand), 133);
  EXPECT_EQ(bySymbol.wireCode(38), keycode::kA);
  EXPECT_EQ(bySymbol.keycode(keycode::kReturn), std::nullopt);

  // Aliases are followed.
  KeyboardDescription aliased;
  aliased.names = {{135, "COMP"}, {51, "BKSL"}};
  aliased.aliases = {{"MENU", "COMP"}, {"AC12", "BKSL"}};
  EXPECT_EQ(KeyMap(aliased).keycode(0x6E), 135);
  EXPECT_EQ(KeyMap(aliased).keycode(0x2A), 51);
}

TEST(KeyMapTest, ModifierStateAndWireFlagsBothWays) {
  const KeyMap map(xvfb());
  EXPECT_EQ(map.altMask(), static_cast<unsigned>(Mod1Mask));
  EXPECT_EQ(map.superMask(), static_cast<unsigned>(Mod4Mask));
  struct Case {
    const char* name;
    unsigned int state;
    std::uint64_t flags;
  };
  const Case cases[] = {
      {"none", 0, 0},
      {"Shift", ShiftMask, keyflag::kShift},
      {"Caps Lock", LockMask, keyflag::kAlphaShift},
      {"Control", ControlMask, keyflag::kControl},
      {"Alt is Option", Mod1Mask, keyflag::kOption},
      {"Super is Command", Mod4Mask, keyflag::kCommand},
      {"all", ShiftMask | LockMask | ControlMask | Mod1Mask | Mod4Mask,
       keyflag::kShift | keyflag::kAlphaShift | keyflag::kControl | keyflag::kOption | keyflag::kCommand},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(map.wireFlags(c.state), c.flags);
    EXPECT_EQ(map.xState(c.flags), c.state);
  }
  // Num Lock (Mod2), Level 3 (Mod5) and button bits have no wire flag; the wire's device
  // bits, keypad and Fn flags no X state.
  EXPECT_EQ(map.wireFlags(Mod2Mask | Mod5Mask | Button1Mask | ShiftMask), keyflag::kShift);
  EXPECT_EQ(map.xState(keyflag::kNumericPad | keyflag::kSecondaryFn | keyflag::kLeftShift | 0x100), 0u);

  // A server that keeps Alt on Mod3 and Super on Mod2 is read from its modifier map.
  KeyboardDescription odd;
  odd.keysyms = {{64, {XK_Alt_L}}, {133, {XK_Super_L}}};
  odd.modifiers[5] = {64};
  odd.modifiers[4] = {133};
  KeyMap oddMap(odd);
  EXPECT_EQ(oddMap.wireFlags(Mod3Mask), keyflag::kOption);
  EXPECT_EQ(oddMap.wireFlags(Mod2Mask), keyflag::kCommand);
  EXPECT_EQ(oddMap.xState(keyflag::kOption | keyflag::kCommand), static_cast<unsigned>(Mod3Mask | Mod2Mask));
}

TEST(KeyMapTest, MouseButtonsBothWays) {
  struct Case {
    std::int64_t wire;
    unsigned int x;
  };
  const Case cases[] = {{0, 1}, {1, 3}, {2, 2}, {3, 8}, {4, 9}, {5, 10}, {250, 255}};
  for (const auto& c : cases) {
    EXPECT_EQ(xButton(c.wire), c.x) << c.wire;
    EXPECT_EQ(wireButton(c.x), c.wire) << c.x;
  }
  EXPECT_EQ(xButton(-1), std::nullopt);
  EXPECT_EQ(xButton(251), std::nullopt);
  for (unsigned wheel : {4u, 5u, 6u, 7u, 0u}) {
    EXPECT_EQ(wireButton(wheel), std::nullopt) << wheel;
  }
}

TEST(KeyMapTest, AModifierKeysChangeReadsItsSideFromTheFlags) {
  const auto left = *modifierKey(keycode::kShift);
  const auto right = *modifierKey(keycode::kRightShift);
  struct Case {
    const char* name;
    ModifierKey key;
    std::uint64_t flags;
    bool wasDown;
    bool down;
  };
  const Case cases[] = {
      {"the flag gone: up", left, 0, true, false},
      {"a stray side bit without the flag: up", left, keyflag::kLeftShift, false, false},
      {"its side's bit: down", left, keyflag::kShift | keyflag::kLeftShift, true, true},
      {"the other side's bit only: up", right, keyflag::kShift | keyflag::kLeftShift, true, false},
      {"no side bits, was up: pressed", right, keyflag::kShift, false, true},
      {"no side bits, was down: released while the other side holds", right, keyflag::kShift, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(modifierDownAfter(c.key, c.flags, c.wasDown), c.down) << c.name;
  }
  EXPECT_FALSE(modifierKey(keycode::kCapsLock));
  EXPECT_FALSE(modifierKey(keycode::kA));
  EXPECT_EQ(modifierKey(keycode::kRightCommand)->first, keycode::kCommand);
}

}  // namespace
}  // namespace orv::platform::linux_
