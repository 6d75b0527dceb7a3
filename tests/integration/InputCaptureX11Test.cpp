// Input capture through the X11 event tap on an X server of its own (1920 x 1080). A second
// client plays the user: it types and moves through the server's own devices ("Xvfb
// keyboard", "Xvfb mouse", with XTEST's device requests), so that its events come from a
// real source; plain XTEST requests come from the XTEST devices, as this program's own
// injected events do. A third client owns a focused window that records the keys it gets.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/ManualQueue.h"
#include "platform/Facilities.h"
#include "platform/linux/X11DisplaySystem.h"
#include "platform/linux/X11EventTap.h"
#include "platform/sim/CapturedSystemLog.h"
#include "platform/sim/SimFacilities.h"
#include "stream/receiver/CaptureRecord.h"
#include "support/OwnXServer.h"
#include "support/TestSupport.h"

// Last: Xlib's macros (Status, None) clash with our names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "XUser.h"

namespace orv::stream {
namespace {

namespace input = model::input;
using test::User;

// A focused window of another program, counting the key presses it receives.
class OtherWindow {
 public:
  explicit OtherWindow(const std::string& name) : d_(XOpenDisplay(name.c_str())) {
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.event_mask = KeyPressMask;
    w_ = XCreateWindow(d_, DefaultRootWindow(d_), 0, 0, 1920, 1080, 0, CopyFromParent, InputOutput,
                       CopyFromParent, CWOverrideRedirect | CWEventMask, &a);
    XMapRaised(d_, w_);
    XSync(d_, False);
    XSetInputFocus(d_, w_, RevertToParent, CurrentTime);
    XSync(d_, False);
  }
  ~OtherWindow() {
    XDestroyWindow(d_, w_);
    XCloseDisplay(d_);
  }
  // The keysyms of the key presses that arrived since the last call.
  std::vector<KeySym> keys() {
    XSync(d_, False);
    std::vector<KeySym> out;
    while (XPending(d_) > 0) {
      XEvent e;
      XNextEvent(d_, &e);
      if (e.type == KeyPress) out.push_back(XLookupKeysym(&e.xkey, 0));
    }
    return out;
  }

 private:
  Display* d_;
  Window w_ = 0;
};

class InputCaptureX11Test : public testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<test::OwnXServer>("1920x1080x24", std::vector<std::string>{"-noreset"});
    if (!server_->ok()) GTEST_SKIP() << "Xvfb does not start";
    const std::string& name = server_->name();
    platform::Facilities f = platform::makeSimFacilities();
    auto displays = platform::linux_::X11DisplaySystem::open(name);
    ASSERT_TRUE(displays.ok()) << displays.error().text;
    f.displays = *displays;
    auto tap = platform::linux_::X11EventTap::open(name, f.displays);
    ASSERT_TRUE(tap.ok()) << tap.error().text;
    f.eventTap = *tap;
    log_ = std::dynamic_pointer_cast<platform::sim::CapturedSystemLog>(f.systemLog);
    facilities_.emplace(std::move(f));
    user_ = std::make_unique<User>(name);
    ASSERT_TRUE(user_->ok()) << "the server has no Xvfb keyboard and mouse";
    other_ = std::make_unique<OtherWindow>(name);
    capture_ = std::make_unique<InputCapture>(*settings_, nullptr);
    record_.attach(*capture_);
  }
  void TearDown() override {
    capture_.reset();
    main_->runPending();
    other_.reset();
    user_.reset();
  }

  bool logged(const std::string& text) const { return test::logged(*log_, text); }
  // Lets the tap's thread deliver what the user did (it posts to the main queue).
  void settle() {
    main_->runUntil([] { return false; }, 0.15);
  }

  test::ScopedMainQueue main_;
  std::unique_ptr<test::OwnXServer> server_;
  std::optional<test::ScopedFacilities> facilities_;
  std::shared_ptr<platform::sim::CapturedSystemLog> log_;
  std::unique_ptr<User> user_;
  std::unique_ptr<OtherWindow> other_;
  test::OwnSettings settings_;
  std::unique_ptr<InputCapture> capture_;
  test::CaptureRecord record_;
};

TEST_F(InputCaptureX11Test, TheShortcutTogglesOnceAndItsReturnReachesNoOtherProgram) {
  capture_->start();
  ASSERT_TRUE(capture_->usesEventTap());
  for (KeySym m : std::initializer_list<KeySym>{XK_Control_L, XK_Alt_L, XK_Super_L}) user_->key(m, true);
  user_->key(XK_Return, true);
  main_->runUntil([] { return false; }, 0.9);  // held past the server's repeat delay (660 ms)
  user_->key(XK_Return, false);
  for (KeySym m : std::initializer_list<KeySym>{XK_Super_L, XK_Alt_L, XK_Control_L}) user_->key(m, false);
  settle();
  EXPECT_EQ(record_.toggles, 1);
  EXPECT_TRUE(record_.events.empty()) << "not forwarding";
  const auto got = other_->keys();
  EXPECT_EQ(std::count(got.begin(), got.end(), XK_Return), 0);
  EXPECT_EQ(std::count(got.begin(), got.end(), XK_Control_L), 1) << "the modifiers themselves pass";
  // With Shift and Caps Lock also on, it still toggles.
  user_->tap(XK_Caps_Lock);
  for (KeySym m : std::initializer_list<KeySym>{XK_Control_L, XK_Alt_L, XK_Super_L, XK_Shift_L})
    user_->key(m, true);
  user_->tap(XK_Return);
  for (KeySym m : std::initializer_list<KeySym>{XK_Shift_L, XK_Super_L, XK_Alt_L, XK_Control_L})
    user_->key(m, false);
  user_->tap(XK_Caps_Lock);
  settle();
  EXPECT_EQ(record_.toggles, 2);
  // While forwarding (the keyboard is held): it toggles once too, and the Return's
  // key-down never goes out.
  other_->keys();
  capture_->setForwarding(true);
  for (KeySym m : std::initializer_list<KeySym>{XK_Control_L, XK_Alt_L, XK_Super_L}) user_->key(m, true);
  user_->key(XK_Return, true);
  main_->runUntil([] { return false; }, 0.9);
  user_->key(XK_Return, false);
  for (KeySym m : std::initializer_list<KeySym>{XK_Super_L, XK_Alt_L, XK_Control_L}) user_->key(m, false);
  settle();
  EXPECT_EQ(record_.toggles, 3);
  EXPECT_EQ(std::count_if(record_.events.begin(), record_.events.end(),
                          [](const model::InputEvent& e) {
                            return std::holds_alternative<input::Key>(e) && std::get<input::Key>(e).down;
                          }),
            0);
  EXPECT_TRUE(other_->keys().empty());
}

TEST_F(InputCaptureX11Test, WhileForwardingTypingReachesOnlyTheSenderAndClicksBoth) {
  capture_->start();
  capture_->setForwarding(true);
  user_->key(XK_Shift_L, true);
  user_->tap(XK_a);
  user_->key(XK_Shift_L, false);
  user_->moveTo(960, 540);
  user_->click(1);
  settle();
  EXPECT_TRUE(other_->keys().empty());
  namespace kf = platform::keyflag;
  ASSERT_GE(record_.events.size(), 4u);
  const std::vector<model::InputEvent> keys(record_.events.begin(), record_.events.begin() + 4);
  EXPECT_EQ(keys, (std::vector<model::InputEvent>{input::Flags{56, kf::kShift | kf::kLeftShift},
                                                  input::Key{0, true, kf::kShift | kf::kLeftShift},
                                                  input::Key{0, false, kf::kShift | kf::kLeftShift},
                                                  input::Flags{56, 0}}));
  EXPECT_NE(std::find(record_.events.begin(), record_.events.end(),
                      model::InputEvent(input::MouseButton{0, true, 0.5, 0.5, 1})),
            record_.events.end());
  EXPECT_NE(std::find(record_.events.begin(), record_.events.end(),
                      model::InputEvent(input::MouseButton{0, false, 0.5, 0.5, 1})),
            record_.events.end());
  // Back here: keys reach the other program again and nothing goes out.
  capture_->setForwarding(false);
  record_.events.clear();
  user_->tap(XK_b);
  settle();
  EXPECT_TRUE(record_.events.empty());
  EXPECT_EQ(other_->keys(), std::vector<KeySym>{XK_b});
}

TEST_F(InputCaptureX11Test, OurOwnInjectedEventsPassUntouched) {
  capture_->start();
  capture_->setForwarding(true);
  user_->moveTo(0, 500);
  settle();
  record_.events.clear();
  for (int i = 0; i < 4; ++i) user_->injectMoveBy(-30);
  user_->injectKey(XK_c);
  settle();
  EXPECT_TRUE(record_.events.empty());
  EXPECT_TRUE(record_.switches.empty());
}

TEST_F(InputCaptureX11Test, PushingAgainstTheLeftEdgeSwitchesToTheSender) {
  capture_->start();
  user_->moveTo(0, 500);
  for (int i = 0; i < 3; ++i) user_->moveBy(-25, 0);  // the pointer stays at x = 0
  settle();
  ASSERT_EQ(record_.switches.size(), 1u);
  EXPECT_TRUE(record_.switches[0].toRemote);
  EXPECT_EQ(record_.switches[0].warp, (platform::Point{1916, 500}));
}

TEST_F(InputCaptureX11Test, AShortcutTakenByAnotherProgramLeavesOnlyTheWindow) {
  user_->grabShortcut();
  capture_->start();
  EXPECT_FALSE(capture_->usesEventTap());
  EXPECT_TRUE(logged("Strg+Alt+Super+Eingabe gehört schon einem anderen Programm"));
}

TEST_F(InputCaptureX11Test, AKeyboardHeldByAnotherProgramLeavesOnlyTheWindow) {
  ASSERT_TRUE(user_->grabKeyboard());
  capture_->start();
  EXPECT_TRUE(capture_->usesEventTap());
  capture_->setForwarding(true);
  EXPECT_FALSE(capture_->usesEventTap());
  EXPECT_TRUE(logged("ein anderes Programm hält die Tastatur"));
}

}  // namespace
}  // namespace orv::stream
