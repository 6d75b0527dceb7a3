// The pointer watcher and input injection: a virtual display of 1920x1080 at +1920+0, right
// of the physical screen at 1920x1080, and a test window, on a connection of the test's
// own, at that display's centre. What the window receives is read from the server; the
// watcher's polls run on the manual queue.
//
// The X server keeps the pointer inside the CRTCs' rectangles while they touch each other
// (RandR's cursor confinement). On the Xorg test server (XorgTestServer.h) the virtual
// display has a CRTC of its own and the pointer reaches it as a user's would. Where there
// is none (run as a user, on the Xvfb that scripts/test starts, one output only) the
// display is a monitor alone that neither a user nor XTEST can reach: there the tests
// switch the physical output's CRTC off while they run (the pointer is then free in the
// framebuffer) and put it back afterwards; what they check is the injection and the watcher.

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>

#include "media/Png.h"
#include "platform/KeyCodes.h"
#include "platform/Report.h"
#include "platform/linux/X11DisplaySystem.h"
#include "platform/linux/X11InputInjection.h"
#include "platform/linux/X11Pointer.h"
#include "stream/sender/CursorWatcher.h"
#include "stream/sender/InputInjector.h"
#include "support/TestSupport.h"
// These bring Xlib in: after every header that names base::Status.
#include "platform/linux/internal/KeyMap.h"
#include "platform/linux/internal/XTestDevices.h"

// Last: Xlib's macros (None, Bool, Status) clash with other headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include "X11ServerView.h"
#include "XorgTestServer.h"

namespace orv::stream {
namespace {

namespace in = model::input;
namespace keyflag = platform::keyflag;
namespace keycode = platform::keycode;
using model::control::Cursor;
using model::control::CursorPos;

constexpr int kLeft = 1920, kWidth = 1920, kHeight = 1080;  // the virtual display, in pixels and points
constexpr int kWindow = 100;                                // the test window's size, at the display's centre

class PointerInputX11Test : public testing::Test {
 protected:
  void SetUp() override {
    const auto xorg = orv::test::xorgTestServer();
    if (!xorg.display.empty()) ::setenv("DISPLAY", xorg.display.c_str(), 1);
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == 0) GTEST_SKIP() << "no X server (DISPLAY is not set)";
    before_ = orv::test::lookAtXServer();
    auto sys = platform::linux_::X11DisplaySystem::open();
    ASSERT_TRUE(sys.ok()) << sys.error().text;
    sys_ = std::move(*sys);
    platform::VirtualDisplayDescriptor d;
    d.name = "Orvelline Input Test";
    d.maxPixelsWide = kWidth;
    d.maxPixelsHigh = kHeight;
    auto handle = sys_->createVirtualDisplay(d);
    ASSERT_TRUE(handle.ok()) << handle.error().text;
    display_ = std::move(*handle);
    ASSERT_TRUE(display_->applySettings({false, {{kWidth, kHeight, 60}}}).ok());
    auto info = sys_->display(display_->id());
    ASSERT_TRUE(info);
    ASSERT_EQ(info->pixelBounds, (platform::PixelRect{kLeft, 0, kWidth, kHeight}));

    auto injection = platform::linux_::X11InputInjection::open("", sys_);
    ASSERT_TRUE(injection.ok()) << injection.error().text;
    injection_ = std::move(*injection);
    auto pointer = platform::linux_::X11Pointer::open("", sys_);
    ASSERT_TRUE(pointer.ok()) << pointer.error().text;
    pointer_ = std::move(*pointer);
    injector_ = std::make_unique<InputInjector>(injection_, sys_);
    injector_->setDisplayID(display_->id());

    // The test's own client and its window.
    x_ = XOpenDisplay(nullptr);
    ASSERT_NE(x_, nullptr);
    if (xorg.display.empty()) crtcsOff_ = std::make_unique<orv::test::CrtcsOff>(x_);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.event_mask = ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask;
    window_ = XCreateWindow(x_, DefaultRootWindow(x_), kLeft + kWidth / 2 - kWindow / 2,
                            kHeight / 2 - kWindow / 2, kWindow, kWindow, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWOverrideRedirect | CWEventMask, &a);
    cursor_ = XCreateFontCursor(x_, XC_hand2);
    XDefineCursor(x_, window_, cursor_);
    XMapRaised(x_, window_);
    XSync(x_, False);
    XSetInputFocus(x_, window_, RevertToPointerRoot, CurrentTime);
    XSync(x_, False);
  }

  void TearDown() override {
    if (!sys_) return;
    if (injector_) injector_->releaseAll();
    if (x_ != nullptr) {
      crtcsOff_.reset();
      XDestroyWindow(x_, window_);
      XFreeCursor(x_, cursor_);
      XCloseDisplay(x_);
    }
    injector_.reset();
    pointer_.reset();
    injection_.reset();
    display_.reset();
    sys_.reset();
    EXPECT_EQ(orv::test::lookAtXServer(), before_) << "the test left the X server changed";
  }

  // The next event of `type` the window gets, waiting up to 5 s of real time for the server.
  std::optional<XEvent> next(int type) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      while (XPending(x_) > 0) {
        XEvent e;
        XNextEvent(x_, &e);
        if (e.type == type) return e;
      }
      pollfd fd{ConnectionNumber(x_), POLLIN, 0};
      ::poll(&fd, 1, 50);
    }
    return std::nullopt;
  }
  // The buttons pressed in the window since the last call: the injection's events are
  // taken up to a key press sent through it after them (its events arrive in order).
  std::vector<unsigned> buttonsPressed() {
    injection_->postKey({platform::InputEventType::keyDown, 0x7A, 0, 0});  // F1
    injection_->postKey({platform::InputEventType::keyUp, 0x7A, 0, 0});
    std::vector<unsigned> out;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      while (XPending(x_) > 0) {
        XEvent e;
        XNextEvent(x_, &e);
        if (e.type == ButtonPress) out.push_back(e.xbutton.button);
        if (e.type == KeyPress) return out;
      }
      pollfd fd{ConnectionNumber(x_), POLLIN, 0};
      ::poll(&fd, 1, 50);
    }
    ADD_FAILURE() << "the injection's key press did not arrive";
    return out;
  }
  // Asks the server until `done` holds, for up to 5 s: the injection has its own connection.
  bool eventually(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      ::poll(nullptr, 0, 2);
    }
    return true;
  }
  KeySym typed(std::initializer_list<model::InputEvent> events) {
    for (const auto& e : events) injector_->handle(e);
    // The first key press that is not a modifier's.
    for (auto press = next(KeyPress); press; press = next(KeyPress)) {
      KeySym sym = NoSymbol;
      char text[8];
      XLookupString(&press->xkey, text, sizeof text, &sym, nullptr);
      if (!IsModifierKey(sym)) return sym;
    }
    return NoSymbol;
  }

  orv::test::ScopedMainQueue queue_;
  orv::test::XServerView before_;
  std::shared_ptr<platform::linux_::X11DisplaySystem> sys_;
  std::unique_ptr<platform::VirtualDisplayHandle> display_;
  std::shared_ptr<platform::linux_::X11InputInjection> injection_;
  std::shared_ptr<platform::linux_::X11Pointer> pointer_;
  std::unique_ptr<InputInjector> injector_;
  Display* x_ = nullptr;
  std::unique_ptr<orv::test::CrtcsOff> crtcsOff_;
  Window window_ = 0;
  ::Cursor cursor_ = 0;
};

TEST_F(PointerInputX11Test, AClickAtTheCentreReachesTheWindowThere) {
  injector_->handle(in::MouseButton{0, true, 0.5, 0.5, 1});
  injector_->handle(in::MouseButton{0, false, 0.5, 0.5, 1});
  auto press = next(ButtonPress);
  ASSERT_TRUE(press);
  EXPECT_EQ(press->xbutton.button, 1u);
  EXPECT_EQ(press->xbutton.x_root, kLeft + kWidth / 2);
  EXPECT_EQ(press->xbutton.y_root, kHeight / 2);
  EXPECT_EQ(press->xbutton.x, kWindow / 2);
  auto release = next(ButtonRelease);
  ASSERT_TRUE(release);
  EXPECT_EQ(release->xbutton.button, 1u);
}

TEST_F(PointerInputX11Test, KeysTypeWithTheirFlags) {
  EXPECT_EQ(typed({in::Key{keycode::kA, true, 0}, in::Key{keycode::kA, false, 0}}),
            static_cast<KeySym>(XK_a));
  EXPECT_EQ(
      typed({in::Key{keycode::kA, true, keyflag::kShift}, in::Key{keycode::kA, false, keyflag::kShift}}),
      static_cast<KeySym>(XK_A));
  // The Shift the flags asked for went again with the next event's flags.
  EXPECT_EQ(typed({in::Key{keycode::kA, true, 0}, in::Key{keycode::kA, false, 0}}),
            static_cast<KeySym>(XK_a));
  // Shift through its own flags changes, the right one without side bits.
  EXPECT_EQ(
      typed({in::Flags{keycode::kRightShift, keyflag::kShift}, in::Key{keycode::kA, true, keyflag::kShift},
             in::Key{keycode::kA, false, keyflag::kShift}}),
      static_cast<KeySym>(XK_A));
  EXPECT_EQ(typed({in::Flags{keycode::kRightShift, 0}, in::Key{keycode::kA, true, 0},
                   in::Key{keycode::kA, false, 0}}),
            static_cast<KeySym>(XK_a));
  // A code without a key here (the Fn key) is dropped, with one log line however often it comes.
  std::vector<std::string> lines;
  platform::setReportSink([&](std::string_view line) { lines.emplace_back(line); });
  injector_->handle(in::Key{keycode::kFunction, true, 0});
  injector_->handle(in::Key{keycode::kFunction, false, 0});
  injector_->handle(in::Flags{keycode::kFunction, keyflag::kSecondaryFn});
  platform::setReportSink(nullptr);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Eingabe: Tastencode 63 hat auf diesem Rechner keine Taste und wird verworfen"}));
  // Return with Control held comes with Control in its state.
  injector_->handle(in::Key{keycode::kReturn, true, keyflag::kControl});
  auto press = next(KeyPress);
  while (press && XLookupKeysym(&press->xkey, 0) != XK_Return) press = next(KeyPress);
  ASSERT_TRUE(press);
  EXPECT_NE(press->xkey.state & ControlMask, 0u);
  injector_->handle(in::Key{keycode::kReturn, false, 0});
}

TEST_F(PointerInputX11Test, ScrollingArrivesAsWheelButtons) {
  injector_->handle(in::MouseMove{0.5, 0.5});
  // A wheel: one step down, one to the right.
  injector_->handle(in::Scroll{0, -10, false, 0, 0});
  injector_->handle(in::Scroll{-4, 0, false, 0, 0});
  EXPECT_EQ(buttonsPressed(), (std::vector<unsigned>{5u, 7u}));
  // A trackpad: 3 points up at a time make one step per 10 points, the rest kept.
  for (int i = 0; i < 7; ++i) injector_->handle(in::Scroll{0, 3, true, 2, 0});
  EXPECT_EQ(buttonsPressed(), (std::vector<unsigned>{4u, 4u}));
  for (int i = 0; i < 3; ++i) injector_->handle(in::Scroll{0, 3, true, 2, 0});
  EXPECT_EQ(buttonsPressed(), (std::vector<unsigned>{4u}));
  // A peer's absurd delta costs a bounded number of clicks.
  injector_->handle(in::Scroll{0, -1e12, false, 0, 0});
  EXPECT_EQ(buttonsPressed().size(),
            static_cast<std::size_t>(platform::linux_::X11InputInjection::kMaxWheelSteps));
}

TEST_F(PointerInputX11Test, AfterReleaseAllNoButtonAndNoKeyIsDown) {
  injector_->handle(in::MouseButton{0, true, 0.5, 0.5, 1});
  injector_->handle(in::MouseButton{1, true, 0.5, 0.5, 1});
  injector_->handle(in::Flags{keycode::kShift, keyflag::kShift | keyflag::kLeftShift});
  injector_->handle(in::Key{keycode::kA, true, keyflag::kShift | keyflag::kCommand});  // Command by flag only
  injector_->handle(in::Key{keycode::kReturn, true, keyflag::kShift | keyflag::kCommand});
  auto state = [&] {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(x_, DefaultRootWindow(x_), &root, &child, &rx, &ry, &wx, &wy, &mask);
    char keys[32];
    XQueryKeymap(x_, keys);
    int down = 0;
    for (char k : keys) down += __builtin_popcount(static_cast<unsigned char>(k));
    return std::pair{mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask), down};
  };
  const auto held =
      std::pair{static_cast<unsigned>(Button1Mask | Button3Mask), 4};  // Shift, Super, A, Return
  EXPECT_TRUE(eventually([&] { return state() == held; })) << state().first << " " << state().second;
  injector_->releaseAll();
  const auto none = std::pair{0u, 0};
  EXPECT_TRUE(eventually([&] { return state() == none; })) << state().first << " " << state().second;
}

TEST_F(PointerInputX11Test, InjectedEventsComeFromTheXTestDevices) {
  const auto xtest = platform::linux_::xtestDevices(x_);
  ASSERT_EQ(xtest.size(), 2u) << "the core pointer's and keyboard's XTEST devices";
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawButtonPress);
  XISetMask(bits, XI_RawKeyPress);
  XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
  ASSERT_EQ(XISelectEvents(x_, DefaultRootWindow(x_), &mask, 1), Success);
  XSync(x_, False);
  int opcode = 0, event = 0, error = 0;
  ASSERT_TRUE(XQueryExtension(x_, "XInputExtension", &opcode, &event, &error));
  injector_->handle(in::MouseButton{0, true, 0.5, 0.5, 1});
  injector_->handle(in::MouseButton{0, false, 0.5, 0.5, 1});
  injector_->handle(in::Key{keycode::kA, true, 0});
  injector_->handle(in::Key{keycode::kA, false, 0});
  std::set<int> rawTypes;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (rawTypes.size() < 2 && std::chrono::steady_clock::now() < until) {
    XEvent e;
    if (XPending(x_) == 0) {
      pollfd fd{ConnectionNumber(x_), POLLIN, 0};
      ::poll(&fd, 1, 50);
      continue;
    }
    XNextEvent(x_, &e);
    if (e.xcookie.type != GenericEvent || e.xcookie.extension != opcode || !XGetEventData(x_, &e.xcookie))
      continue;
    const auto* raw = static_cast<const XIRawEvent*>(e.xcookie.data);
    EXPECT_NE(std::find(xtest.begin(), xtest.end(), raw->sourceid), xtest.end())
        << "source " << raw->sourceid;
    rawTypes.insert(raw->evtype);
    XFreeEventData(x_, &e.xcookie);
  }
  EXPECT_EQ(rawTypes, (std::set<int>{XI_RawButtonPress, XI_RawKeyPress}));
}

TEST_F(PointerInputX11Test, EveryRowOfTheKeyMapRoundTripsOnTheServersKeyboard) {
  const auto kb = platform::linux_::readKeyboard(x_);
  const platform::linux_::KeyMap map(kb);
  EXPECT_FALSE(kb.names.empty()) << "the server reported no XKB key names";
  std::set<std::uint8_t> seen;
  for (const auto& row : platform::linux_::keyRows()) {
    if (!row.toX) continue;
    SCOPED_TRACE(testing::Message() << "wire 0x" << std::hex << row.wire << " " << row.name);
    auto kc = map.keycode(row.wire);
    ASSERT_TRUE(kc);
    EXPECT_EQ(map.wireCode(*kc), row.wire);
    EXPECT_TRUE(seen.insert(*kc).second);
  }
  EXPECT_EQ(XkbKeycodeToKeysym(x_, *map.keycode(keycode::kA), 0, 0), static_cast<KeySym>(XK_a));
  EXPECT_EQ(XkbKeycodeToKeysym(x_, *map.keycode(keycode::kCommand), 0, 0), static_cast<KeySym>(XK_Super_L));
  EXPECT_EQ(map.wireFlags(Mod1Mask | Mod4Mask), keyflag::kOption | keyflag::kCommand);
}

TEST_F(PointerInputX11Test, TheWatcherReportsTheServersCursorAndItsMoves) {
  CursorWatcher watcher(*queue_, pointer_, sys_);
  watcher.setDisplay(display_->id(), kWidth);
  std::vector<CursorPos> positions;
  std::vector<Cursor> images;
  watcher.onChange = [&](const model::Control& c) {
    if (auto* p = std::get_if<CursorPos>(&c)) positions.push_back(*p);
    if (auto* i = std::get_if<Cursor>(&c)) images.push_back(*i);
  };
  // Into the window, whose cursor is the hand.
  XTestFakeMotionEvent(x_, -1, kLeft + kWidth / 2, kHeight / 2, CurrentTime);
  XSync(x_, False);
  watcher.start();
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(positions, (std::vector<CursorPos>{{0.5, 0.5, true}}));

  XFixesCursorImage* x = XFixesGetCursorImage(x_);
  ASSERT_NE(x, nullptr);
  auto png = media::decodePng(images[0].png);
  ASSERT_TRUE(png.ok()) << png.error().text;
  EXPECT_EQ(png->width, x->width);
  EXPECT_EQ(png->height, x->height);
  EXPECT_EQ(images[0].hotX, x->xhot);
  EXPECT_EQ(images[0].hotY, x->yhot);
  EXPECT_EQ(images[0].width, x->width);
  EXPECT_EQ(images[0].displayWidth, kWidth);
  int opaque = 0;
  for (int i = 0; i < x->width * x->height; ++i) {
    const auto argb = static_cast<std::uint32_t>(x->pixels[i]);
    const std::uint8_t* px = &png->pixels[static_cast<std::size_t>(i) * 4];
    ASSERT_EQ(px[3], argb >> 24) << "pixel " << i;
    if ((argb >> 24) == 0xFF) {
      ++opaque;
      EXPECT_EQ((px[0] << 16) | (px[1] << 8) | px[2], static_cast<int>(argb & 0xFFFFFF)) << "pixel " << i;
    }
  }
  EXPECT_GT(opaque, 10) << "the hand is drawn";
  XFree(x);

  // Moves by XTEST: fractions of the display; a still pointer sends nothing.
  positions.clear();
  XTestFakeMotionEvent(x_, -1, kLeft + kWidth / 4, kHeight / 4, CurrentTime);
  XSync(x_, False);
  queue_->advance(CursorWatcher::kPollInterval);
  EXPECT_EQ(positions, (std::vector<CursorPos>{{0.25, 0.25, true}}));
  queue_->advance(0.5);
  EXPECT_EQ(positions.size(), 1u);
  XTestFakeMotionEvent(x_, -1, 100, 100, CurrentTime);
  XSync(x_, False);
  queue_->advance(CursorWatcher::kPollInterval);
  ASSERT_EQ(positions.size(), 2u);
  EXPECT_FALSE(positions[1].visible);
  // The root's cursor is another image: it goes out within four polls.
  queue_->advance(4 * CursorWatcher::kPollInterval);
  EXPECT_EQ(images.size(), 2u);
  watcher.stop();
}

}  // namespace
}  // namespace orv::stream
