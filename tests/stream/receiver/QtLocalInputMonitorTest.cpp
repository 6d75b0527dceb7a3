// The window monitor on an offscreen Qt: events of the program's windows in the tap's
// terms, swallowed where the capture says so. Keys come through the sim tap's translation
// (native codes are wire codes there); the sim display is 1512 x 982 points at 2 pixels
// per point.

#include "stream/receiver/qt/QtLocalInputMonitor.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWindow>

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/Facilities.h"
#include "platform/KeyCodes.h"
#include "platform/sim/SimFacilities.h"
#include "support/QtTestApplication.h"
#include "support/TestSupport.h"

namespace orv::stream {
namespace {

using platform::InputEventType;
using platform::TapEvent;

// A window that counts what reaches it.
class CountingWindow final : public QWindow {
 public:
  // Presses, double clicks, releases, wheel and move events that got past the monitor; 0 means all
  // of them were swallowed.
  int seen = 0;

 protected:
  // Counts before the base class handles the event, so the count doesn't depend on whether QWindow
  // accepts it.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::MouseButtonPress ||
        e->type() == QEvent::MouseButtonDblClick || e->type() == QEvent::MouseButtonRelease ||
        e->type() == QEvent::Wheel || e->type() == QEvent::MouseMove) {
      ++seen;
    }
    return QWindow::event(e);
  }
};

// Records what the monitor reports and answers each event with swallow_, so a test sees both
// sides: the translated event in got_ and, if it was let through, the window's own count.
class QtLocalInputMonitorTest : public testing::Test {
 protected:
  void SetUp() override {
    // Qt needs its application object before the first window is created.
    test::qtApplication<QGuiApplication>();
    window_ = std::make_unique<CountingWindow>();
    monitor_.start([this](const TapEvent& e) {
      got_.push_back(e);
      return swallow_;
    });
  }
  // sendEvent delivers before it returns, so got_ and the window's count can be checked on the
  // next line. The event stays the caller's and may be sent again.
  void send(QEvent& e) { QCoreApplication::sendEvent(window_.get(), &e); }
  // The local and scene positions are fixed at (1, 1), so a location that matches the global
  // position can't have come from them.
  QMouseEvent mouse(QEvent::Type type, Qt::MouseButton button, QPointF global, Qt::MouseButtons held = {}) {
    return QMouseEvent(type, QPointF(1, 1), QPointF(1, 1), global, button, held, Qt::NoModifier);
  }

  // Declared before the monitor, so the sim facilities are in place when it is built and are still
  // there when it is destroyed.
  test::ScopedFacilities facilities_{platform::makeSimFacilities()};
  QtLocalInputMonitor monitor_;
  std::unique_ptr<CountingWindow> window_;
  std::vector<TapEvent> got_;
  bool swallow_ = true;
};

TEST_F(QtLocalInputMonitorTest, KeysGoThroughTheTapsTranslationAndAreSwallowedOnRequest) {
  const auto shortcut = static_cast<std::uint32_t>(platform::kToggleModifiers);
  // The third number pair carries the native codes: the scan code is the wire key code and the
  // native modifiers are the tap's flags. Qt's own modifiers stay empty, so the expected flags can
  // come only from the native ones.
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, platform::keycode::kReturn, 0, shortcut);
  send(down);
  ASSERT_EQ(got_.size(), 1u);
  EXPECT_EQ(got_[0].type, InputEventType::keyDown);
  EXPECT_EQ(got_[0].keyCode, platform::keycode::kReturn);
  EXPECT_EQ(got_[0].flags, platform::kToggleModifiers);
  EXPECT_EQ(window_->seen, 0);
  // From here the callback answers false: the event is still reported, but goes on to the window.
  swallow_ = false;
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 0, 0, 0, QString(), true);
  send(repeat);
  ASSERT_EQ(got_.size(), 2u);
  EXPECT_TRUE(got_[1].autoRepeat);
  EXPECT_EQ(window_->seen, 1) << "not swallowed: the window has it";
}

TEST_F(QtLocalInputMonitorTest, MouseEventsInGlobalPointsWithButtonsAndClickCounts) {
  auto press = mouse(QEvent::MouseButtonPress, Qt::LeftButton, {200, 100});
  auto release = mouse(QEvent::MouseButtonRelease, Qt::LeftButton, {200, 100});
  auto twice = mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, {200, 100});
  auto back = mouse(QEvent::MouseButtonPress, Qt::BackButton, {0, 0});
  // A move has no button of its own. The held right button is what turns it into a right drag.
  auto drag = mouse(QEvent::MouseMove, Qt::NoButton, {210, 100}, Qt::RightButton);
  // The same release is sent twice. After a plain press it counts as click 1, after the double
  // click as click 2, so the monitor must carry the count over from the press before it.
  for (QEvent* e : std::initializer_list<QEvent*>{&press, &release, &twice, &release, &back, &drag}) send(*e);
  ASSERT_EQ(got_.size(), 6u);
  EXPECT_EQ(got_[0].type, InputEventType::leftMouseDown);
  // Global pixels are divided by the display's 2 pixels per point: (200, 100) becomes (100, 50),
  // and the drag at x = 210 below becomes 105.
  EXPECT_EQ(got_[0].location, (platform::Point{100, 50}));
  EXPECT_EQ(got_[0].clickState, 1);
  EXPECT_EQ(got_[1].type, InputEventType::leftMouseUp);
  EXPECT_EQ(got_[2].clickState, 2) << "the second press of a double click";
  EXPECT_EQ(got_[3].clickState, 2) << "and its release";
  EXPECT_EQ(got_[4].type, InputEventType::otherMouseDown);
  EXPECT_EQ(got_[4].button, 3);
  EXPECT_EQ(got_[5].type, InputEventType::rightMouseDragged);
  EXPECT_EQ(got_[5].location, (platform::Point{105, 50}));
  EXPECT_EQ(window_->seen, 0);
}

TEST_F(QtLocalInputMonitorTest, WheelStepsAndTrackpadPoints) {
  // A plain wheel has no pixel delta, only an angle. Qt counts 120 per notch, so -120 is one step
  // down and keeps its sign.
  QWheelEvent wheel(QPointF(1, 1), QPointF(20, 20), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  // Both deltas are set and differ, so the expected (3, 7) shows that the pixel delta wins over
  // the angle.
  QWheelEvent pad(QPointF(1, 1), QPointF(20, 20), QPoint(3, 7), QPoint(24, 56), Qt::NoButton, Qt::NoModifier,
                  Qt::ScrollUpdate, false);
  send(wheel);
  send(pad);
  ASSERT_EQ(got_.size(), 2u);
  EXPECT_EQ(got_[0].scrollY, -platform::kPointsPerWheelStep);
  EXPECT_FALSE(got_[0].continuous);
  EXPECT_EQ(got_[1].scrollX, 3);
  EXPECT_EQ(got_[1].scrollY, 7);
  EXPECT_TRUE(got_[1].continuous);
  EXPECT_EQ(got_[1].phase, 2);
}

TEST_F(QtLocalInputMonitorTest, AfterStopTheWindowGetsEverything) {
  // swallow_ is still true, so the press can reach the window only because the monitor no longer
  // looks at events.
  monitor_.stop();
  auto press = mouse(QEvent::MouseButtonPress, Qt::LeftButton, {1, 1});
  send(press);
  EXPECT_TRUE(got_.empty());
  EXPECT_EQ(window_->seen, 1);
}

}  // namespace
}  // namespace orv::stream
