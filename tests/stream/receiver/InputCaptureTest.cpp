
/*
 * Checks how captured keyboard and pointer events are routed, turned into outgoing events and,
 * through InputCapture, forwarded, swallowed or made into toggles and edge switches. The first two
 * tests call the pure functions route() and inputEventFor() from tables. The others drive an
 * InputCapture whose events come from a simulated event tap or, when the tap can't be used, from a
 * fake monitor of the window's own events. What the capture reports is gathered in record_. The
 * tap path posts toggles and edge switches to the main queue, so those tests run it before
 * looking, while forwarded events are recorded during delivery itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Facilities.h"
#include "platform/KeyCodes.h"
#include "platform/sim/CapturedSystemLog.h"
#include "platform/sim/SimDisplaySystem.h"
#include "platform/sim/SimEventTap.h"
#include "platform/sim/SimFacilities.h"
#include "platform/sim/SimPermissions.h"
#include "stream/receiver/CaptureRecord.h"
#include "support/TestSupport.h"

namespace orv::stream {
namespace {

namespace input = model::input;
namespace keyflag = platform::keyflag;
using platform::InputEventType;
using platform::TapEvent;
using T = InputEventType;

// The modifiers that must all be down for key code 36 to toggle. Further modifiers such as Shift
// don't spoil the match, but leaving one of the three out makes it a plain key.
constexpr std::uint64_t kShortcut = keyflag::kCommand | keyflag::kOption | keyflag::kControl;

// The defaults give a first press with no modifiers, so a test names just what matters to it. Held
// keys need repeat = true, since a repeated shortcut is routed differently from its first press.
TapEvent key(T type, std::uint16_t code, std::uint64_t flags = 0, bool repeat = false) {
  TapEvent e;
  e.type = type;
  e.keyCode = code;
  e.flags = flags;
  e.autoRepeat = repeat;
  return e;
}
// `dx` is the push that edge switching adds up. It is independent of `x`, so a test can keep the
// pointer at the edge and still report movement.
TapEvent mouse(T type, double x = 100, double y = 100, double dx = 0) {
  TapEvent e;
  e.type = type;
  e.location = {x, y};
  e.deltaX = dx;
  return e;
}
// Takes its event by value and returns the marked copy, so it can wrap key() or mouse() in place.
TapEvent injected(TapEvent e) {
  e.injected = true;
  return e;
}

// route() depends on just its three arguments, so no capture is needed. The table also fixes the
// order of the checks: on the tap an injected event passes before the shortcut is looked for, and
// the shortcut is recognised before forwarding is considered. The monitor ignores the injected
// mark and asks for no edge check.
TEST(InputRoutingTest, TheRulesOfBothPaths) {
  const auto tap = CapturePath::tap, monitor = CapturePath::monitor;
  // The toggle is swallowed as well, so the shortcut neither reaches the local window nor goes
  // out.
  const Routing toggle{.toggle = true, .swallow = true};
  const Routing swallowOnly{.swallow = true};
  const Routing pass{};
  // On the tap this is the result for keys, while pointer events are forwarded without being
  // swallowed. On the monitor path both kinds are swallowed during forwarding.
  const Routing forwardAndSwallow{.forward = true, .swallow = true};
  const Routing forwardOnly{.forward = true};
  struct Case {
    const char* name;
    CapturePath path;
    TapEvent event;
    bool forwarding;
    // Compared as a whole, so a flag that is set in addition to the expected ones fails the case
    // too.
    Routing expect;
  } cases[] = {
      {"the shortcut toggles while not forwarding", tap, key(T::keyDown, 36, kShortcut), false, toggle},
      {"and while forwarding, without going out", tap, key(T::keyDown, 36, kShortcut), true, toggle},
      {"with Shift also held it still toggles", tap, key(T::keyDown, 36, kShortcut | keyflag::kShift), true,
       toggle},
      {"its repeats are swallowed but toggle nothing", tap, key(T::keyDown, 36, kShortcut, true), true,
       swallowOnly},
      {"without Control it is a plain key", tap, key(T::keyDown, 36, keyflag::kCommand | keyflag::kOption),
       true, forwardAndSwallow},
      {"another key with the three modifiers is a plain key", tap, key(T::keyDown, 0, kShortcut), true,
       forwardAndSwallow},
      {"the shortcut's key-up is a plain key", tap, key(T::keyUp, 36, kShortcut), false, pass},
      {"keys stay here while not forwarding", tap, key(T::keyDown, 0), false, pass},
      {"modifier changes go out while forwarding", tap, key(T::flagsChanged, 56, keyflag::kShift), true,
       forwardAndSwallow},
      {"our own injected keys pass untouched", tap, injected(key(T::keyDown, 0)), true, pass},
      {"even an injected shortcut", tap, injected(key(T::keyDown, 36, kShortcut)), false, pass},
      {"an injected move gets no edge check", tap, injected(mouse(T::mouseMoved)), false, pass},
      {"a move is checked at the edge and stays here", tap, mouse(T::mouseMoved), false, {.edgeCheck = true}},
      {"a move goes out too while forwarding",
       tap,
       mouse(T::mouseMoved),
       true,
       {.forward = true, .edgeCheck = true}},
      {"a click goes out and also reaches the window", tap, mouse(T::leftMouseDown), true, forwardOnly},
      {"drags and scrolling likewise", tap, mouse(T::otherMouseDragged), true, forwardOnly},
      {"pointer events stay here while not forwarding", tap, mouse(T::scrollWheel), false, pass},
      {"monitor: the shortcut toggles", monitor, key(T::keyDown, 36, kShortcut), false, toggle},
      {"monitor: its repeats do not", monitor, key(T::keyDown, 36, kShortcut, true), true, swallowOnly},
      {"monitor: while forwarding a click is swallowed", monitor, mouse(T::leftMouseDown), true,
       forwardAndSwallow},
      {"monitor: a move too, with no edge check", monitor, mouse(T::mouseMoved), true, forwardAndSwallow},
      {"monitor: no marker check", monitor, injected(key(T::keyDown, 0)), true, forwardAndSwallow},
      {"monitor: nothing while not forwarding", monitor, key(T::keyDown, 0), false, pass},
      {"no path routes nothing", CapturePath::none, key(T::keyDown, 36, kShortcut), true, pass},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(route(c.path, c.event, c.forwarding), c.expect);
  }
}

// The position comes from the second argument and not from the event: mouse() puts its events at
// (100, 100), yet the results carry (0.25, 0.75). Left and right become buttons 0 and 1, other
// buttons keep their own number, and drags become plain moves.
TEST(InputRoutingTest, EachCapturedEventBecomesItsWireEvent) {
  TapEvent other = mouse(T::otherMouseUp);
  other.button = 3;
  other.clickState = 2;
  TapEvent left = mouse(T::leftMouseDown);
  left.clickState = 2;
  TapEvent scroll = mouse(T::scrollWheel);
  // The two axes differ in sign and size, and phase and momentum differ too, so swapped fields
  // would show.
  scroll.scrollX = -1.5;
  scroll.scrollY = 10;
  scroll.continuous = true;
  scroll.phase = 4;
  scroll.momentum = 2;
  struct Case {
    const char* name;
    TapEvent event;
    model::InputEvent expect;
  } cases[] = {
      {"left down with its click count", left, input::MouseButton{0, true, 0.25, 0.75, 2}},
      {"right up", mouse(T::rightMouseUp), input::MouseButton{1, false, 0.25, 0.75, 0}},
      {"other buttons by their number", other, input::MouseButton{3, false, 0.25, 0.75, 2}},
      {"a move", mouse(T::mouseMoved), input::MouseMove{0.25, 0.75}},
      {"a right drag is a move", mouse(T::rightMouseDragged), input::MouseMove{0.25, 0.75}},
      {"a key with its flags", key(T::keyDown, 12, keyflag::kShift), input::Key{12, true, keyflag::kShift}},
      {"a key-up", key(T::keyUp, 12), input::Key{12, false, 0}},
      {"a modifier change", key(T::flagsChanged, 59, keyflag::kControl), input::Flags{59, keyflag::kControl}},
      {"a scroll: axis 2 across, axis 1 down", scroll, input::Scroll{-1.5, 10, true, 4, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inputEventFor(c.event, {0.25, 0.75}), c.expect);
  }
}

// A monitor of the program's windows played by the test.
class FakeMonitor final : public LocalInputMonitor {
 public:
  // The handler's result says whether the event is swallowed. Until start() has stored one, and
  // again after stop(), deliver() returns false and the window would see the event.
  void start(std::function<bool(const TapEvent&)> handler) override { handler_ = std::move(handler); }
  void stop() override { handler_ = nullptr; }
  bool running() const { return handler_ != nullptr; }
  // Whether the window would not see it.
  bool deliver(const TapEvent& e) { return handler_ && handler_(e); }

 private:
  std::function<bool(const TapEvent&)> handler_;
};

class InputCaptureTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::Facilities f = platform::makeSimFacilities();
    // The casts have to come before `f` is moved into facilities_. They share ownership with it,
    // so the test and the capture act on the same simulated objects.
    tap_ = std::dynamic_pointer_cast<platform::sim::SimEventTap>(f.eventTap);
    permissions_ = std::dynamic_pointer_cast<platform::sim::SimPermissions>(f.permissions);
    log_ = std::dynamic_pointer_cast<platform::sim::CapturedSystemLog>(f.systemLog);
    // One display of 1920 x 1080 points at the origin.
    f.displays = std::make_shared<platform::sim::SimDisplaySystem>(
        std::vector<platform::sim::SimPanel>{platform::sim::SimDisplaySystem::externalMonitor(1920, 1080)});
    // Must precede makeCapture(): the capture isn't handed the tap or the permissions, it finds
    // them through the installed facilities.
    facilities_.emplace(std::move(f));
    monitor_ = std::make_shared<FakeMonitor>();
    makeCapture();
  }
  // Also called again within a test to get a capture without pushes or cooldown from the one
  // before. The record is attached anew because its callbacks belong to the capture just replaced.
  void makeCapture() {
    capture_ = std::make_unique<InputCapture>(*settings_, monitor_, *main_);
    record_.attach(*capture_);
  }
  void TearDown() override {
    // The capture goes first, while record_ and the queue are still alive, and only then is the
    // queue drained. A timer left after that would be one the capture failed to cancel.
    capture_.reset();
    main_->runPending();
    EXPECT_EQ(main_->pendingTimers(), 0u);
  }

  // A move at `x` by `dx`, `at` seconds on the virtual clock.
  void moveAt(double at, double x, double dx) {
    // `at` is absolute, so it must not lie before the current virtual time. Running the queue
    // afterwards lets a posted switch arrive in record_ before the next move.
    main_->advance(at - main_->now());
    tap_->deliver(mouse(T::mouseMoved, x, 500, dx));
    main_->runPending();
  }
  bool logged(const std::string& text) const { return test::logged(*log_, text); }

  // Declared first so that it is destroyed last, since the capture keeps using the queue it is
  // given. The same holds for settings_, which also precedes capture_.
  test::ScopedMainQueue main_;
  // Optional because the facilities are put together in SetUp() and can't be installed when the
  // fixture is constructed.
  std::optional<test::ScopedFacilities> facilities_;
  std::shared_ptr<platform::sim::SimEventTap> tap_;
  std::shared_ptr<platform::sim::SimPermissions> permissions_;
  std::shared_ptr<platform::sim::CapturedSystemLog> log_;
  test::OwnSettings settings_;
  std::shared_ptr<FakeMonitor> monitor_;
  std::unique_ptr<InputCapture> capture_;
  test::CaptureRecord record_;
};

TEST_F(InputCaptureTest, TheTapHoldsTheKeyboardExactlyWhileForwarding) {
  capture_->start();
  ASSERT_TRUE(capture_->usesEventTap());
  EXPECT_FALSE(tap_->keyboardTaken());
  // Starting the tap alone leaves the keyboard to other programs. It is taken here and given back
  // when forwarding ends.
  capture_->setForwarding(true);
  EXPECT_TRUE(tap_->keyboardTaken());
  capture_->setForwarding(false);
  EXPECT_FALSE(tap_->keyboardTaken());
  capture_->setForwarding(true);
  capture_->start();  // a restart takes the keyboard again at once
  // Two starts show that start() on a running capture really restarts the tap, and that the
  // forwarding state outlives the restart.
  EXPECT_EQ(tap_->starts(), 2);
  EXPECT_TRUE(tap_->keyboardTaken());
  // Forwarding is still on here, so stop() has to give the keyboard back by itself.
  capture_->stop();
  EXPECT_FALSE(tap_->running());
  EXPECT_FALSE(tap_->keyboardTaken());
  EXPECT_FALSE(monitor_->running());
}

TEST_F(InputCaptureTest, TheShortcutTogglesOnceOnTheMainQueueAndIsNeverForwarded) {
  capture_->start();
  capture_->setForwarding(true);
  tap_->deliver(key(T::keyDown, 36, kShortcut));
  EXPECT_EQ(record_.toggles, 0);  // posted, not called inside the tap
  main_->runPending();
  EXPECT_EQ(record_.toggles, 1);
  for (int i = 0; i < 5; ++i)
    tap_->deliver(key(T::keyDown, 36, kShortcut, true));  // held: the keyboard repeats
  main_->runPending();
  EXPECT_EQ(record_.toggles, 1);
  EXPECT_TRUE(record_.events.empty());
}

TEST_F(InputCaptureTest, ForwardingKeepsTrackOfHeldKeysAndReleasesThem) {
  capture_->start();
  capture_->setForwarding(true);
  tap_->deliver(key(T::keyDown, 0));
  tap_->deliver(key(T::keyDown, 1));
  tap_->deliver(key(T::keyDown, 2));
  tap_->deliver(key(T::keyUp, 2));
  // Drops the forwarded presses and the one key-up, leaving just what the release adds.
  record_.events.clear();
  capture_->releaseHeldKeys();
  ASSERT_EQ(record_.events.size(), 3u);
  // The order in which held keys are released isn't promised, so the first two events are searched
  // for either key. Key 2 was already let go and must not be among them.
  std::vector<model::InputEvent> ups(record_.events.begin(), record_.events.begin() + 2);
  EXPECT_NE(std::find(ups.begin(), ups.end(), model::InputEvent(input::Key{0, false, 0})), ups.end());
  EXPECT_NE(std::find(ups.begin(), ups.end(), model::InputEvent(input::Key{1, false, 0})), ups.end());
  // The modifier release comes last, and is sent although no modifier was pressed here: a held key
  // is enough to cause it.
  EXPECT_EQ(record_.events[2], model::InputEvent(input::Flags{55, 0}));
  record_.events.clear();
  capture_->releaseHeldKeys();
  EXPECT_TRUE(record_.events.empty()) << "nothing held, nothing sent";
}

TEST_F(InputCaptureTest, ForwardingEndedByTheShortcutLetsGoOfTheModifiersOnTheSender) {
  // Control, Option and Command went out as modifier changes; Return toggles and stays
  // here, so no key is held, but the sender still has the three modifiers down.
  capture_->start();
  capture_->setForwarding(true);
  // Each modifier change carries the full set then held, not just the key that changed. The last
  // mask seen therefore tells whether modifiers are still down on the sender.
  tap_->deliver(key(T::flagsChanged, 59, keyflag::kControl));
  tap_->deliver(key(T::flagsChanged, 58, keyflag::kControl | keyflag::kOption));
  tap_->deliver(key(T::flagsChanged, 55, kShortcut));
  tap_->deliver(key(T::keyDown, 36, kShortcut));
  main_->runPending();
  ASSERT_EQ(record_.toggles, 1);
  record_.events.clear();
  capture_->releaseHeldKeys();
  // A single change to flags 0 lifts all three modifiers. There is no key-up for 36, because its
  // press was never forwarded.
  EXPECT_EQ(record_.events, (std::vector<model::InputEvent>{input::Flags{55, 0}}));
  // Once all modifiers were let go by the user, there is nothing to release.
  tap_->deliver(key(T::flagsChanged, 55, 0));
  // The user's own change to 0 was forwarded as well, so it is cleared to see what the release
  // adds, which is nothing.
  record_.events.clear();
  capture_->releaseHeldKeys();
  EXPECT_TRUE(record_.events.empty());
  // Caps Lock is a lock, not a held modifier.
  tap_->deliver(key(T::flagsChanged, 57, keyflag::kAlphaShift));
  record_.events.clear();
  capture_->releaseHeldKeys();
  EXPECT_TRUE(record_.events.empty());
}

TEST_F(InputCaptureTest, StoppingReleasesHeldKeys) {
  capture_->start();
  capture_->setForwarding(true);
  tap_->deliver(key(T::keyDown, 13, keyflag::kShift));
  record_.events.clear();
  capture_->stop();
  // The key-up carries flags 0 although the key went down with Shift, and the modifiers are then
  // released explicitly.
  EXPECT_EQ(record_.events, (std::vector<model::InputEvent>{input::Key{13, false, 0}, input::Flags{55, 0}}));
}

TEST_F(InputCaptureTest, PositionsArePictureFractionsElsePrimaryDisplayFractions) {
  capture_->start();
  capture_->setForwarding(true);
  tap_->deliver(mouse(T::mouseMoved, 960, 270));
  // 960 of 1920 is 0.5 and 270 of 1080 is 0.25.
  EXPECT_EQ(record_.events.back(), model::InputEvent(input::MouseMove{0.5, 0.25}));
  // Without a mapping, the primary display is the reference: 480 / 1920 = 0.25 and 1080 / 1080 =
  // 1. Points outside it are held to the range 0 to 1.
  capture_->mapPoint = nullptr;
  tap_->deliver(mouse(T::leftMouseDown, 480, 1080));
  EXPECT_EQ(record_.events.back(), model::InputEvent(input::MouseButton{0, true, 0.25, 1, 0}));
  tap_->deliver(mouse(T::mouseMoved, -50, 5000));  // clamped
  EXPECT_EQ(record_.events.back(), model::InputEvent(input::MouseMove{0, 1}));
}

TEST_F(InputCaptureTest, AFailedStartOrKeyboardGrabFallsBackToTheWindowsOwnEvents) {
  // start() still succeeds, because the keyboard isn't asked for until forwarding begins. The
  // refusal then stops the tap and moves the running capture to the monitor.
  tap_->refuseKeyboard("AlreadyGrabbed");
  capture_->start();
  EXPECT_TRUE(capture_->usesEventTap());
  capture_->setForwarding(true);
  EXPECT_FALSE(capture_->usesEventTap());
  EXPECT_EQ(capture_->path(), CapturePath::monitor);
  EXPECT_FALSE(tap_->running());
  EXPECT_TRUE(logged("Empfänger: Eingabe nur über das eigene Fenster (AlreadyGrabbed)"));
  // The window's events now go out and are swallowed.
  EXPECT_TRUE(monitor_->deliver(mouse(T::leftMouseDown, 960, 540)));
  EXPECT_EQ(record_.events.back(), model::InputEvent(input::MouseButton{0, true, 0.5, 0.5, 0}));
  EXPECT_TRUE(monitor_->deliver(key(T::keyDown, 36, kShortcut)));
  EXPECT_EQ(record_.toggles, 1) << "the monitor calls at once";

  tap_->refuseStart("no XInput2");
  // start() tries the tap again even after an earlier fallback, as the new reason in the log
  // shows.
  capture_->start();
  EXPECT_EQ(capture_->path(), CapturePath::monitor);
  EXPECT_TRUE(logged("(no XInput2)"));
}

TEST_F(InputCaptureTest, WithoutAccessibilityNothingSwitchesAtTheEdgeAndForwardedEventsAreSwallowed) {
  permissions_->setAccessibility(false);
  capture_->start();
  EXPECT_EQ(capture_->path(), CapturePath::monitor);
  EXPECT_FALSE(tap_->running());
  capture_->setForwarding(true);
  // Five moves of 30 points make 150, well over the 60 that switch on the tap path, so an edge
  // check here would show up in record_.switches.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(monitor_->deliver(mouse(T::mouseMoved, 1919, 500, 30)));
  main_->runPending();
  EXPECT_TRUE(record_.switches.empty());
  EXPECT_EQ(record_.events.size(), 5u);
  capture_->setForwarding(false);
  // Once forwarding ends, the monitor lets the window have its keys again.
  EXPECT_FALSE(monitor_->deliver(key(T::keyDown, 0)));
}

TEST_F(InputCaptureTest, AnInjectedEventPassesTheTapWithoutForwardingOrEdgeCheck) {
  capture_->start();
  capture_->setForwarding(true);
  // Four moves of 30 points at the same instant make 120, enough for a switch if injected moves
  // were counted.
  for (int i = 0; i < 4; ++i) tap_->deliver(injected(mouse(T::mouseMoved, 1919, 500, 30)));
  tap_->deliver(injected(key(T::keyDown, 0)));
  main_->runPending();
  EXPECT_TRUE(record_.events.empty());
  EXPECT_TRUE(record_.switches.empty());
}

// A switch needs more than 60 points pushed outwards at the edge within 0.5 s: 25 + 25 + 15 = 65
// switches, 25 + 25 + 10 = 60 does not. Moves away from the edge direction are ignored rather than
// subtracted: -25, +5, -25, -15 still counts as 65, where subtracting would leave 60. Leaving the
// edge, as x = 2 does on the left, discards the sum.
TEST_F(InputCaptureTest, EdgePushes) {
  using model::EdgeSide;
  struct Move {
    // `at` counts in seconds from the start of the case. A negative `dx` pushes left, a positive
    // one right.
    double at, x, dx;
  };
  struct Case {
    const char* name;
    // The edge that leads to the sender. While forwarding, the opposite edge leads back and this
    // one does nothing.
    EdgeSide side;
    bool forwarding;
    std::vector<Move> moves;
    // One entry per expected switch, in order: true towards the sender, false for coming back. In
    // the cooldown case the pushes at 0.5 and 0.79 s fall within 0.8 s of the first switch, so
    // only those at 0 and 0.81 s count.
    std::vector<bool> switchesToRemote;
    // The pointer is put near the side opposite the edge it pushed, but outside that side's own
    // edge zone: 1916 lies below 1918, and 3 lies above 1. It is not looked at when no switch is
    // expected.
    double warpX;
  } cases[] = {
      {"65 points within 0.5 s at the left edge switch to the sender, warp to the right",
       EdgeSide::left,
       false,
       {{0, 0, -25}, {0.1, 0, -25}, {0.2, 1, -15}},
       {true},
       1916},
      {"the same spread over more than 0.5 s does not",
       EdgeSide::left,
       false,
       {{0, 0, -25}, {0.3, 0, -25}, {0.7, 0, -15}},
       {},
       0},
      {"exactly 60 does not", EdgeSide::left, false, {{0, 0, -25}, {0.1, 0, -25}, {0.2, 0, -10}}, {}, 0},
      {"a move off the edge starts again",
       EdgeSide::left,
       false,
       {{0, 0, -25}, {0.1, 0, -25}, {0.15, 2, -1}, {0.2, 0, -15}},
       {},
       0},
      {"a move away at the edge keeps what was pushed",
       EdgeSide::left,
       false,
       {{0, 0, -25}, {0.1, 0, 5}, {0.15, 0, -25}, {0.2, 0, -15}},
       {true},
       1916},
      {"no second switch within 0.8 s",
       EdgeSide::left,
       false,
       {{0, 0, -61}, {0.5, 0, -61}, {0.79, 0, -61}, {0.81, 0, -61}},
       {true, true},
       1916},
      {"the right edge counts from x = 1918, warp to x = 3",
       EdgeSide::right,
       false,
       {{0, 1918, 30}, {0.1, 1919, 31}},
       {true},
       3},
      {"x = 1917 is not the edge", EdgeSide::right, false, {{0, 1917, 30}, {0.1, 1917, 31}}, {}, 0},
      {"while forwarding with edge side left the right edge comes back",
       EdgeSide::left,
       true,
       {{0, 1919, 40}, {0.1, 1919, 40}},
       {false},
       3},
      {"and the left edge does nothing then", EdgeSide::left, true, {{0, 0, -40}, {0.1, 0, -40}}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected counts start from zero in each case, so the record must begin empty with the
    // new capture.
    makeCapture();
    settings_->edgeSide.set(c.side);
    capture_->start();
    capture_->setForwarding(c.forwarding);
    const double base = main_->now() + 10;  // past any cooldown of the last case
    for (const auto& m : c.moves) moveAt(base + m.at, m.x, m.dx);
    // Stops the test on a mismatch, since the loop below uses the same index for both lists.
    ASSERT_EQ(record_.switches.size(), c.switchesToRemote.size());
    for (std::size_t i = 0; i < record_.switches.size(); ++i) {
      EXPECT_EQ(record_.switches[i].toRemote, c.switchesToRemote[i]);
      EXPECT_EQ(record_.switches[i].warp, (platform::Point{c.warpX, 500}));
    }
  }
}

TEST_F(InputCaptureTest, EdgeSwitchingOffOrAWarpBelowTheDesktop) {
  capture_->start();
  // Changed after start(), so the setting has to take effect on a running capture. The move of 100
  // points would otherwise be enough on its own.
  settings_->edgeSwitch.set(false);
  moveAt(1, 0, -100);
  EXPECT_TRUE(record_.switches.empty());
  settings_->edgeSwitch.set(true);
  // Puts the next push more than 0.5 s after the one made while switching was off, so the switch
  // below is owed to that push alone.
  main_->advance(1);
  // Delivered directly because moveAt() fixes y at 500. The display is 1080 points high, so y =
  // 5000 becomes 1079, its last row.
  tap_->deliver(mouse(T::mouseMoved, 0, 5000, -100));  // y is kept inside the desktop
  main_->runPending();
  ASSERT_EQ(record_.switches.size(), 1u);
  EXPECT_EQ(record_.switches[0].warp, (platform::Point{1916, 1079}));
}

}  // namespace
}  // namespace orv::stream
