// X key events in the event tap's terms, on a small hand-made keyboard.

#include <gtest/gtest.h>

#include "platform/KeyCodes.h"
#include "platform/linux/internal/TapKeys.h"

// Last: Xlib's macros clash with other headers.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace orv::platform::linux_ {
namespace {

namespace kf = keyflag;

// X keycodes made up for this keyboard, not key symbols. kUnnamed is left out of every table in
// keyboard(), so the map has nothing to translate it with.
constexpr std::uint8_t kA = 38, kReturn = 36, kLeftControl = 37, kRightControl = 105, kLeftShift = 50,
                       kCaps = 66, kUnnamed = 200;

// Builds the KeyMap from the same three tables for each run, so the results do not depend on the
// layout of the machine running the test.
KeyMap keyboard() {
  KeyboardDescription kb;
  kb.names = {{kA, "AC01"},         {kReturn, "RTRN"}, {kLeftControl, "LCTL"}, {kRightControl, "RCTL"},
              {kLeftShift, "LFSH"}, {kCaps, "CAPS"}};
  kb.keysyms = {{kA, {XK_a, XK_A}},
                {kReturn, {XK_Return}},
                {kLeftControl, {XK_Control_L}},
                {kRightControl, {XK_Control_R}},
                {kLeftShift, {XK_Shift_L}},
                {kCaps, {XK_Caps_Lock}}};
  // The index is X's modifier number: 0 Shift, 1 Lock, 2 Control. These are the bit positions of
  // ShiftMask, LockMask and ControlMask used in the cases below. Both Control keys share index 2,
  // so the state mask cannot tell left from right.
  kb.modifiers[0] = {kLeftShift};
  kb.modifiers[1] = {kCaps};
  kb.modifiers[2] = {kLeftControl, kRightControl};
  return KeyMap(kb);
}

TEST(TapKeysTest, KeysAndModifiersWithTheFlagsAfterTheEvent) {
  const KeyMap map = keyboard();
  using S = std::set<std::uint16_t>;
  struct Case {
    const char* name;
    std::uint8_t keycode;
    bool press;
    // X reports the modifiers as they were before the event, so a modifier's own press is missing
    // here and its own release is still included.
    unsigned int state;  // before the event
    S down;              // modifier keys held after it
    std::optional<TapEvent> expect;
  };
  auto ev = [](InputEventType t, std::uint16_t code, std::uint64_t flags) {
    TapEvent e;
    e.type = t;
    e.keyCode = code;
    e.flags = flags;
    return std::optional<TapEvent>(e);
  };
  // Held modifiers come from `down`: with the left Control released, state still says ControlMask,
  // and only `down` shows that the right one remains. Caps Lock is never in `down`; its press
  // flips the Lock bit of state, 0 to kAlphaShift and LockMask to 0. The letter's key code is 0, a
  // valid code, so "no event" has to be nullopt.
  const Case cases[] = {
      {"a letter with Shift held", kA, true, ShiftMask, S{keycode::kShift},
       ev(InputEventType::keyDown, 0, kf::kShift | kf::kLeftShift)},
      {"its release", kA, false, ShiftMask, S{keycode::kShift},
       ev(InputEventType::keyUp, 0, kf::kShift | kf::kLeftShift)},
      {"Control goes down: the flags have it already", kLeftControl, true, 0, S{keycode::kControl},
       ev(InputEventType::flagsChanged, keycode::kControl, kf::kControl | kf::kLeftControl)},
      {"Control comes up: all clear", kLeftControl, false, ControlMask, S{},
       ev(InputEventType::flagsChanged, keycode::kControl, 0)},
      {"left Control up while the right one stays down", kLeftControl, false, ControlMask,
       S{keycode::kRightControl},
       ev(InputEventType::flagsChanged, keycode::kControl, kf::kControl | kf::kRightControl)},
      {"Caps Lock's press turns the lock on", kCaps, true, 0, S{},
       ev(InputEventType::flagsChanged, keycode::kCapsLock, kf::kAlphaShift)},
      {"and the next one off", kCaps, true, LockMask, S{},
       ev(InputEventType::flagsChanged, keycode::kCapsLock, 0)},
      {"its release is nothing", kCaps, false, LockMask, S{}, std::nullopt},
      {"Return with Control", kReturn, true, ControlMask, S{keycode::kControl},
       ev(InputEventType::keyDown, keycode::kReturn, kf::kControl | kf::kLeftControl)},
      {"a key without a wire code", kUnnamed, true, 0, S{}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tapKeyEvent(map, c.keycode, c.press, c.state, false, c.down), c.expect);
  }
  // The fifth argument is passed on as autoRepeat; the cases above all pass false.
  EXPECT_TRUE(tapKeyEvent(map, kA, true, 0, true, {})->autoRepeat);
}

}  // namespace
}  // namespace orv::platform::linux_
