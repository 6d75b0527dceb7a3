// The input injector on a recording sim: a built-in panel of 1512 x 982 points at (0, 0)
// and a virtual display of 1920 x 1080 points right of it, at (1512, 0).

#include "stream/sender/InputInjector.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/KeyCodes.h"
#include "platform/sim/SimDisplaySystem.h"
#include "platform/sim/SimInputInjection.h"
#include "stream/sender/SimVirtualDisplay.h"

namespace orv::platform {
// Readable failures.
void PrintTo(const KeyInput& e, std::ostream* os) {
  *os << "key(type " << static_cast<int>(e.type) << ", code " << e.code << ", flags 0x" << std::hex << e.flags
      << ", user 0x" << e.userData << std::dec << ")";
}
// The overload has to live in the namespace of MouseInput, because gtest finds it by
// argument-dependent lookup. An absent delta prints as "-", so a failure shows the difference
// between no delta and a delta of 0.
void PrintTo(const MouseInput& e, std::ostream* os) {
  *os << "mouse(type " << static_cast<int>(e.type) << " at " << e.location.x << "," << e.location.y
      << ", button " << e.button << ", clicks " << e.clickState << ", delta "
      << (e.deltaX ? std::to_string(*e.deltaX) : "-") << "," << (e.deltaY ? std::to_string(*e.deltaY) : "-")
      << ", user 0x" << std::hex << e.userData << std::dec << ")";
}
// std::dec at the end undoes std::hex, which otherwise sticks to the stream and would turn the
// numbers printed after it into hexadecimal.
void PrintTo(const ScrollInput& e, std::ostream* os) {
  *os << "scroll(" << e.wheel1 << "," << e.wheel2 << " points " << e.pointDelta1 << "," << e.pointDelta2
      << (e.continuous ? " continuous" : "") << " phase " << e.phase << "/" << e.momentum << ", user 0x"
      << std::hex << e.userData << std::dec << ")";
}
}  // namespace orv::platform

namespace orv::stream {
namespace {

using platform::InputEventType;
using platform::KeyInput;
using platform::MouseInput;
using platform::Point;
using platform::ScrollInput;
using platform::sim::PostedInput;
namespace in = model::input;
namespace keyflag = platform::keyflag;
namespace keycode = platform::keycode;

// Only the left edge needs a constant, since the display's top is at y 0.
constexpr double kLeft = 1512, kWidth = 1920, kHeight = 1080;
// The user data expected on every posted event; the helpers below fill it in, and the scroll cases
// name it themselves.
constexpr std::int64_t kMarker = 0x4F52564C;

// The defaults describe a plain move with no button, no clicks and no deltas. An empty delta is
// not the same as 0: the first move has none, while a move that stays on the last point expects 0
// and 0.
MouseInput mouse(InputEventType type, Point at, std::int64_t button = 0, std::int64_t clicks = 0,
                 std::optional<std::int64_t> dx = std::nullopt,
                 std::optional<std::int64_t> dy = std::nullopt) {
  return MouseInput{type, at, button, clicks, dx, dy, kMarker};
}
KeyInput key(InputEventType type, std::uint16_t code, std::uint64_t flags) {
  return KeyInput{type, code, flags, kMarker};
}
// Turns fractions of the virtual display into desktop points: at(0.6, 0.45) is (1512 + 1152, 486)
// = (2664, 486). It does not clamp, so the case for 1.0 spells out its point.
Point at(double fx, double fy) { return Point{kLeft + fx * kWidth, fy * kHeight}; }

class InputInjectorTest : public testing::Test {
 protected:
  void SetUp() override {
    // The size must match kWidth and kHeight, or at() computes the wrong points.
    virtual_ = test::simVirtualDisplay(*displays_, 1920, 1080);
    // A failure here ends SetUp before the null handle is dereferenced, and gtest then skips the
    // test body.
    ASSERT_TRUE(virtual_);
    injector_.setDisplayID(virtual_->id());
  }

  void handle(std::initializer_list<model::InputEvent> events) {
    for (const auto& e : events) injector_.handle(e);
  }
  // Empties the sink as it reads, so each call returns just what was posted since the previous
  // one. Tests also call it to discard the events of their preparation.
  std::vector<PostedInput> posted() { return sink_->take(); }

  std::shared_ptr<platform::sim::SimDisplaySystem> displays_ =
      std::make_shared<platform::sim::SimDisplaySystem>();
  std::shared_ptr<platform::sim::SimInputInjection> sink_ =
      std::make_shared<platform::sim::SimInputInjection>();
  std::unique_ptr<platform::VirtualDisplayHandle> virtual_;
  // Declared after sink_ and displays_ because members are initialised in declaration order and
  // this initialiser copies both pointers.
  InputInjector injector_{sink_, displays_};
};

TEST_F(InputInjectorTest, EventsBecomeTheirSystemEvents) {
  struct Case {
    const char* name;
    std::vector<model::InputEvent> in;
    std::vector<PostedInput> out;
  };
  // Drag deltas are the distance in points from the last position: from (0.5, 0.5) to (0.6, 0.45)
  // is 0.1 * 1920 = 192 and -0.05 * 1080 = -54. In the case of the refused buttons, the move that
  // follows is no drag and has no deltas, so they left neither a held button nor a last point.
  // Scroll swaps its axes: the second input value goes to wheel1 and the first to wheel2, so
  // (-0.5, 2.5) gives steps 3 and -1. Steps stop at 2147483647 either way, while the point deltas
  // keep the full 1e300.
  const Case cases[] = {
      {"key down and up with their flags",
       {in::Key{keycode::kReturn, true, keyflag::kCommand | 0x100}, in::Key{keycode::kReturn, false, 0}},
       {key(InputEventType::keyDown, keycode::kReturn, keyflag::kCommand | 0x100),
        key(InputEventType::keyUp, keycode::kReturn, 0)}},
      {"a modifier change",
       {in::Flags{keycode::kShift, keyflag::kShift}},
       {key(InputEventType::flagsChanged, keycode::kShift, keyflag::kShift)}},
      {"a move before any pointer event: no deltas",
       {in::MouseMove{0.25, 0.5}},
       {mouse(InputEventType::mouseMoved, at(0.25, 0.5))}},
      {"a move with no position: the centre",
       {in::MouseMove{-1, -1}},
       {mouse(InputEventType::mouseMoved, at(0.5, 0.5))}},
      {"1.0 lands at 0.9999",
       {in::MouseMove{1.0, 7.5}},
       {mouse(InputEventType::mouseMoved, Point{kLeft + 0.9999 * kWidth, 0.9999 * kHeight})}},
      {"left down, a drag with deltas from the button's point, up",
       {in::MouseButton{0, true, 0.5, 0.5, 1}, in::MouseMove{0.6, 0.45},
        in::MouseButton{0, false, 0.6, 0.45, 1}, in::MouseMove{0.6, 0.5}},
       {mouse(InputEventType::leftMouseDown, at(0.5, 0.5), 0, 1),
        mouse(InputEventType::leftMouseDragged, at(0.6, 0.45), 0, 0, 192, -54),
        mouse(InputEventType::leftMouseUp, at(0.6, 0.45), 0, 1),
        mouse(InputEventType::mouseMoved, at(0.6, 0.5), 0, 0, 0, 54)}},
      {"right button: click count 0 counts as 1, then a right drag",
       {in::MouseButton{1, true, 0.1, 0.1, 0}, in::MouseMove{0.2, 0.1},
        in::MouseButton{1, false, 0.2, 0.1, 2}},
       {mouse(InputEventType::rightMouseDown, at(0.1, 0.1), 1, 1),
        mouse(InputEventType::rightMouseDragged, at(0.2, 0.1), 1, 0, 192, 0),
        mouse(InputEventType::rightMouseUp, at(0.2, 0.1), 1, 2)}},
      {"other buttons drag with the lowest one held; a button with no position lands at the last point",
       {in::MouseButton{5, true, 0.5, 0.5, 1}, in::MouseButton{2, true, -1, -1, 1}, in::MouseMove{0.5, 0.6}},
       {mouse(InputEventType::otherMouseDown, at(0.5, 0.5), 5, 1),
        mouse(InputEventType::otherMouseDown, at(0.5, 0.5), 2, 1),
        mouse(InputEventType::otherMouseDragged, at(0.5, 0.6), 2, 0, 0, 108)}},
      {"left beats right in a drag",
       {in::MouseButton{1, true, 0.5, 0.5, 1}, in::MouseButton{0, true, 0.5, 0.5, 1},
        in::MouseMove{0.5, 0.5}},
       {mouse(InputEventType::rightMouseDown, at(0.5, 0.5), 1, 1),
        mouse(InputEventType::leftMouseDown, at(0.5, 0.5), 0, 1),
        mouse(InputEventType::leftMouseDragged, at(0.5, 0.5), 0, 0, 0, 0)}},
      {"buttons outside 0...4294967295 are not posted and change nothing",
       {in::MouseButton{-1, true, 0.5, 0.5, 1}, in::MouseButton{4294967296, true, 0.5, 0.5, 1},
        in::MouseMove{0.5, 0.5}},
       {mouse(InputEventType::mouseMoved, at(0.5, 0.5))}},
      {"scroll: whole steps rounded half away from zero, exact point deltas",
       {in::Scroll{-0.5, 2.5, true, 1, 0}, in::Scroll{1e300, -1e300, false, 0, 2}},
       {ScrollInput{3, -1, 2.5, -0.5, true, 1, 0, kMarker},
        ScrollInput{-2147483647, 2147483647, -1e300, 1e300, false, 0, 2, kMarker}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new injector for each case, so that held buttons and the last point do not carry over; the
    // sink is shared and is emptied by posted() below.
    InputInjector fresh(sink_, displays_);
    fresh.setDisplayID(virtual_->id());
    for (const auto& e : c.in) fresh.handle(e);
    // Compares the whole list, so an extra event or a different order fails as well as a missing
    // one.
    EXPECT_EQ(posted(), c.out);
  }
}

TEST_F(InputInjectorTest, WithoutTheDisplayOnlyKeysArePosted) {
  // setDisplayID is deliberately not called, so pointer positions have no display to be mapped to.
  InputInjector unplaced(sink_, displays_);
  unplaced.handle(in::MouseMove{0.5, 0.5});
  unplaced.handle(in::MouseButton{0, true, 0.5, 0.5, 1});
  unplaced.handle(in::Key{keycode::kA, true, 0});
  EXPECT_EQ(posted(), (std::vector<PostedInput>{key(InputEventType::keyDown, keycode::kA, 0)}));
  unplaced.releaseAll();  // the button never went down
  // The key was posted and so is let go, even without a display. No mouse-up comes with it,
  // because a press that was not posted does not count as held.
  EXPECT_EQ(posted(), (std::vector<PostedInput>{key(InputEventType::keyUp, keycode::kA, 0)}));
}

TEST_F(InputInjectorTest, ReleaseAllLetsGoOfButtonsThenKeysThenModifiers) {
  // Leaves Shift, both buttons and A held. Return goes down and up again, so it must not appear in
  // the release.
  handle({in::Flags{keycode::kShift, keyflag::kShift}, in::MouseButton{1, true, 0.2, 0.2, 1},
          in::MouseButton{0, true, 0.3, 0.3, 1}, in::Key{keycode::kA, true, keyflag::kShift},
          in::Key{keycode::kReturn, true, keyflag::kShift},
          in::Key{keycode::kReturn, false, keyflag::kShift}});
  // Drops the events of the presses, leaving only those of the release to compare.
  posted();
  injector_.releaseAll();
  // Both buttons come up at the last point, (0.3, 0.3), although the right one went down at (0.2,
  // 0.2), and the lower button number goes first. One flags change with no flags ends the
  // modifiers; it carries Command's key code even though Shift was the one held.
  EXPECT_EQ(posted(), (std::vector<PostedInput>{
                          mouse(InputEventType::leftMouseUp, at(0.3, 0.3), 0, 1),
                          mouse(InputEventType::rightMouseUp, at(0.3, 0.3), 1, 1),
                          key(InputEventType::keyUp, keycode::kA, 0),
                          key(InputEventType::flagsChanged, keycode::kCommand, 0),
                      }));
  // Nothing is held any more: a move is a plain move, a second release posts nothing.
  injector_.releaseAll();
  // The last point outlives the release: from 0.3 to 0.5 is 0.2 * 1920 = 384 and 0.2 * 1080 = 216.
  injector_.handle(in::MouseMove{0.5, 0.5});
  EXPECT_EQ(posted(),
            (std::vector<PostedInput>{mouse(InputEventType::mouseMoved, at(0.5, 0.5), 0, 0, 384, 216)}));
}

TEST_F(InputInjectorTest, ReleaseAllReleasesModifiersThatOnlyTheFlagsHeld) {
  struct Case {
    const char* name;
    std::vector<model::InputEvent> in;
    bool modifiersUp;  // a flags change of Command with no flag is posted
  };
  // What counts is the flags of the latest event, whether it was a key or a modifier change. In
  // the Command case the key-up still carries the flag, so a release is due. With both Shifts
  // down, letting go of the right one still reports kShift for the left, so the modifiers count as
  // held; with right Shift alone the last flags are 0 and nothing is posted.
  const Case cases[] = {
      {"nothing held", {}, false},
      {"a key pressed and released", {in::Key{keycode::kA, true, 0}, in::Key{keycode::kA, false, 0}}, false},
      {"Command held only by a key event's flags",
       {in::Key{keycode::kA, true, keyflag::kCommand}, in::Key{keycode::kA, false, keyflag::kCommand}},
       true},
      {"right Shift pressed and released (no side bits)",
       {in::Flags{keycode::kRightShift, keyflag::kShift}, in::Flags{keycode::kRightShift, 0}},
       false},
      {"left and right Shift, the right one released (no side bits)",
       {in::Flags{keycode::kShift, keyflag::kShift}, in::Flags{keycode::kRightShift, keyflag::kShift},
        in::Flags{keycode::kRightShift, keyflag::kShift}},
       true},
      {"Caps Lock is a lock, not a held key", {in::Flags{keycode::kCapsLock, keyflag::kAlphaShift}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No display is set, since these cases hold only key and modifier events.
    InputInjector fresh(sink_, displays_);
    for (const auto& e : c.in) fresh.handle(e);
    posted();
    fresh.releaseAll();
    std::vector<PostedInput> expected;
    // The same event is expected whichever modifier was held, so the case with two Shifts also
    // ends with Command's key code.
    if (c.modifiersUp) expected.push_back(key(InputEventType::flagsChanged, keycode::kCommand, 0));
    EXPECT_EQ(posted(), expected);
  }
}

}  // namespace
}  // namespace orv::stream
