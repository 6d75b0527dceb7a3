// Virtual displays with a CRTC of their own, on the Xorg test server with the dummy video
// driver (XorgTestServer.h: DUMMY0 the physical screen at 1920x1080, DUMMY1 to DUMMY15
// spare). The X server keeps the pointer inside the CRTCs' rectangles; a display with its
// own CRTC is one the pointer, XTEST and the user's mouse can reach. Every test leaves no
// CRTC, mode or monitor of ours behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Report.h"
#include "platform/linux/X11DisplaySystem.h"
#include "support/TestSupport.h"

// Last: Xlib's macros (None, Bool, Status) clash with other headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include "TestChild.h"
#include "X11ServerView.h"
#include "XorgTestServer.h"

namespace orv::platform::linux_ {
namespace {

constexpr const char* kChildVar = "ORV_TEST_VIRTUAL_DISPLAY_CRTC_CHILD";

struct ActiveCrtc {
  RRCrtc crtc = 0;
  PixelRect rect;
  unsigned modeWidth = 0, modeHeight = 0;
  std::vector<std::string> outputs;
  bool operator==(const ActiveCrtc&) const = default;
};

// What RandR shows beyond the monitors: the lit CRTCs and the names of all modes.
struct RandrView {
  std::vector<ActiveCrtc> crtcs;
  std::vector<std::string> modes;
};

RandrView lookAtRandr() {
  RandrView v;
  orv::test::XDisplayPtr d(XOpenDisplay(nullptr));
  if (!d) return v;
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(d.get(), DefaultRootWindow(d.get()));
  for (int i = 0; res != nullptr && i < res->nmode; ++i) v.modes.emplace_back(res->modes[i].name);
  for (int i = 0; res != nullptr && i < res->ncrtc; ++i) {
    XRRCrtcInfo* c = XRRGetCrtcInfo(d.get(), res, res->crtcs[i]);
    if (c != nullptr && c->mode != None) {
      ActiveCrtc a;
      a.crtc = res->crtcs[i];
      a.rect = {c->x, c->y, static_cast<int>(c->width), static_cast<int>(c->height)};
      for (int m = 0; m < res->nmode; ++m) {
        if (res->modes[m].id != c->mode) continue;
        a.modeWidth = res->modes[m].width;
        a.modeHeight = res->modes[m].height;
      }
      for (int o = 0; o < c->noutput; ++o) {
        XRROutputInfo* out = XRRGetOutputInfo(d.get(), res, c->outputs[o]);
        if (out != nullptr) a.outputs.emplace_back(out->name, static_cast<std::size_t>(out->nameLen));
        if (out != nullptr) XRRFreeOutputInfo(out);
      }
      v.crtcs.push_back(std::move(a));
    }
    if (c != nullptr) XRRFreeCrtcInfo(c);
  }
  if (res != nullptr) XRRFreeScreenResources(res);
  return v;
}

// The modes whose name holds `title` (ours are named "<W>x<H> <title>").
std::vector<std::string> modesNamed(const RandrView& v, const std::string& title) {
  std::vector<std::string> out;
  for (const auto& m : v.modes) {
    if (m.find(title) != std::string::npos) out.push_back(m);
  }
  return out;
}

// The lit CRTC at `r` that shows a spare output (the physical screen's may lie there too).
std::optional<ActiveCrtc> spareCrtcAt(const RandrView& v, const PixelRect& r) {
  for (const auto& c : v.crtcs) {
    if (c.rect == r && c.outputs != std::vector<std::string>{"DUMMY0"}) return c;
  }
  return std::nullopt;
}

class VirtualDisplayCrtcX11Test : public testing::Test {
 protected:
  void SetUp() override {
    const auto xorg = orv::test::xorgTestServer();
    if (xorg.display.empty()) GTEST_SKIP() << xorg.missing;
    ::setenv("DISPLAY", xorg.display.c_str(), 1);  // for this test and the processes it starts
    before_ = orv::test::lookAtXServer();
    randrBefore_ = lookAtRandr();
    platform::setReportSink([this](std::string_view line) { lines_.emplace_back(line); });
    auto sys = X11DisplaySystem::open();
    ASSERT_TRUE(sys.ok()) << sys.error().text;
    sys_ = std::move(*sys);
    x_.reset(XOpenDisplay(nullptr));
    ASSERT_TRUE(x_);
  }
  void TearDown() override {
    if (!sys_) return;
    sys_.reset();
    platform::setReportSink(nullptr);
    for (const auto& line : lines_) {
      EXPECT_EQ(line.find("Zeiger"), std::string::npos)
          << "with a spare CRTC nothing is unreachable: " << line;
    }
    expectNothingOfOursLeft("the test");
  }

  void expectNothingOfOursLeft(const std::string& who) {
    EXPECT_EQ(orv::test::lookAtXServer(), before_) << who << " left monitors, primary or framebuffer changed";
    const auto randr = lookAtRandr();
    EXPECT_EQ(randr.crtcs, randrBefore_.crtcs) << who << " left a CRTC changed";
    EXPECT_EQ(modesNamed(randr, "Orvelline"), std::vector<std::string>{}) << who << " left a mode";
  }

  std::unique_ptr<VirtualDisplayHandle> display(const std::string& name, int w, int h) {
    VirtualDisplayDescriptor d;
    d.name = name;
    d.maxPixelsWide = 2 * static_cast<std::uint32_t>(w);
    d.maxPixelsHigh = 2 * static_cast<std::uint32_t>(h);
    d.widthMM = 597;
    d.heightMM = 336;
    auto h1 = sys_->createVirtualDisplay(d);
    EXPECT_TRUE(h1.ok()) << h1.error().text;
    if (!h1.ok()) return nullptr;
    auto set = (*h1)->applySettings({false, {{w, h, 60}}});
    EXPECT_TRUE(set.ok()) << set.error().text;
    return std::move(*h1);
  }
  DisplayId physicalId() {
    for (const auto& d : sys_->onlineDisplays()) {
      if (!d.isVirtual) return d.id;
    }
    return 0;
  }

  // XTEST moves the pointer; where the server let it go.
  std::pair<int, int> moveTo(int x, int y) {
    XTestFakeMotionEvent(x_.get(), -1, x, y, CurrentTime);
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(x_.get(), DefaultRootWindow(x_.get()), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return {rx, ry};
  }
  // A window over `r` from the test's connection; true when an XTEST click at its centre
  // arrives there.
  bool clickArrives(const PixelRect& r) {
    Display* x = x_.get();
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.event_mask = ButtonPressMask;
    Window w = XCreateWindow(x, DefaultRootWindow(x), r.x, r.y, static_cast<unsigned>(r.width),
                             static_cast<unsigned>(r.height), 0, CopyFromParent, InputOnly, CopyFromParent,
                             CWOverrideRedirect | CWEventMask, &a);
    XMapRaised(x, w);
    XSync(x, False);
    moveTo(r.x + r.width / 2, r.y + r.height / 2);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XSync(x, False);
    bool arrived = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!arrived && std::chrono::steady_clock::now() < until) {
      while (!arrived && XPending(x) > 0) {
        XEvent e;
        XNextEvent(x, &e);
        arrived = e.type == ButtonPress && e.xbutton.window == w && e.xbutton.x == r.width / 2 &&
                  e.xbutton.y == r.height / 2;
      }
      pollfd fd{ConnectionNumber(x), POLLIN, 0};
      if (!arrived) ::poll(&fd, 1, 50);
    }
    XDestroyWindow(x, w);
    XSync(x, False);
    return arrived;
  }

  orv::test::XServerView before_;
  RandrView randrBefore_;
  std::vector<std::string> lines_;
  std::shared_ptr<X11DisplaySystem> sys_;
  orv::test::XDisplayPtr x_;
};

// The arrangements as the sender makes them, by transaction.
enum class Arrangement { extended, main, mirror };

base::Result<void> arrange(DisplaySystem& sys, Arrangement a, DisplayId physical, DisplayId virtualId,
                           int physicalWidth) {
  auto config = sys.beginConfiguration();
  if (!config.ok()) return config.error();
  auto& c = **config;
  switch (a) {
    case Arrangement::extended:
      c.setMirror(physical, 0);
      c.setOrigin(physical, 0, 0);
      c.setOrigin(virtualId, physicalWidth, 0);
      break;
    case Arrangement::main:
      c.setMirror(physical, 0);
      c.setOrigin(virtualId, 0, 0);
      c.setOrigin(physical, -physicalWidth, 0);
      break;
    case Arrangement::mirror:
      c.setOrigin(virtualId, 0, 0);
      c.setMirror(physical, virtualId);
      break;
  }
  return c.complete();
}

TEST_F(VirtualDisplayCrtcX11Test, ThePointerReachesTheDisplayInEveryArrangement) {
  EXPECT_EQ(sys_->outputChoice().rfind("virtual displays on their own CRTC through output DUMMY", 0), 0u)
      << sys_->outputChoice();
  const std::string title = "Orvelline Crtc Test";
  auto vd = display(title, 1280, 720);
  ASSERT_TRUE(vd);
  const auto physical = physicalId();
  struct Case {
    const char* name;
    Arrangement arrangement;
  };
  for (const Case& c : {Case{"extended", Arrangement::extended}, Case{"main", Arrangement::main},
                        Case{"mirror", Arrangement::mirror}, Case{"extended again", Arrangement::extended},
                        Case{"mirror again, to end with", Arrangement::mirror}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(arrange(*sys_, c.arrangement, physical, vd->id(), 1920).ok());
    const auto where = sys_->display(vd->id())->pixelBounds;
    ASSERT_EQ(where.width, 1280);
    if (c.arrangement == Arrangement::extended) {
      EXPECT_EQ(where, (PixelRect{1920, 0, 1280, 720}));
    }

    // A CRTC of its own shows the display: a spare DUMMY output in a 1280x720 mode.
    const auto randr = lookAtRandr();
    const auto crtc = spareCrtcAt(randr, where);
    ASSERT_TRUE(crtc) << "no CRTC at the display's place";
    EXPECT_EQ(crtc->modeWidth, 1280u);
    EXPECT_EQ(crtc->modeHeight, 720u);
    ASSERT_EQ(crtc->outputs.size(), 1u);
    EXPECT_NE(crtc->outputs[0], "DUMMY0");
    EXPECT_EQ(modesNamed(randr, title), std::vector<std::string>{"1280x720 " + title});
    // Our monitor stands for that output: the CRTC shows no second monitor.
    const auto server = orv::test::lookAtXServer();
    EXPECT_EQ(server.monitors.size(), 2u);
    EXPECT_EQ(server.monitor(title), (orv::test::XMonitor{title, c.arrangement != Arrangement::extended,
                                                          where.x, where.y, 1280, 720}));
    EXPECT_EQ(sys_->onlineDisplays().size(), 2u) << "the spare output is no physical display";

    // XTEST reaches its centre, from the physical screen, and a click lands there.
    moveTo(100, 100);
    EXPECT_EQ(moveTo(where.x + 640, where.y + 360), std::make_pair(where.x + 640, where.y + 360));
    EXPECT_TRUE(clickArrives({where.x + 540, where.y + 260, 200, 200}));
  }
  vd.reset();
  expectNothingOfOursLeft("destroying the display");
}

TEST_F(VirtualDisplayCrtcX11Test, ANewModeReplacesTheOldOneAndEachDisplayHasItsOwnOutput) {
  const std::string titleA = "Orvelline Crtc A", titleB = "Orvelline Crtc B";
  auto a = display(titleA, 1280, 720);
  auto b = display(titleB, 1024, 768);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->applySettings({false, {{1600, 900, 60}}}).ok());
  const auto ra = sys_->display(a->id())->pixelBounds, rb = sys_->display(b->id())->pixelBounds;
  EXPECT_EQ(ra, (PixelRect{1920, 0, 1600, 900}));

  const auto randr = lookAtRandr();
  const auto ca = spareCrtcAt(randr, ra), cb = spareCrtcAt(randr, rb);
  ASSERT_TRUE(ca && cb);
  EXPECT_NE(ca->crtc, cb->crtc);
  EXPECT_NE(ca->outputs, cb->outputs);
  EXPECT_EQ(ca->modeWidth, 1600u);
  EXPECT_EQ(modesNamed(randr, titleA), std::vector<std::string>{"1600x900 " + titleA}) << "the 1280x720 went";
  EXPECT_EQ(modesNamed(randr, titleB), std::vector<std::string>{"1024x768 " + titleB});
  EXPECT_EQ(moveTo(rb.x + 512, rb.y + 384), std::make_pair(rb.x + 512, rb.y + 384));

  // With A gone, B keeps its CRTC and A's mode goes with A.
  a.reset();
  const auto after = lookAtRandr();
  EXPECT_TRUE(modesNamed(after, titleA).empty());
  EXPECT_TRUE(spareCrtcAt(after, sys_->display(b->id())->pixelBounds));
}

// The child half of the next test: a display of its own at the right of the screen, a
// word on fd 3, then it waits to be killed.
TEST(VirtualDisplayCrtcX11Child, DISABLED_CreateAndWait) {
  if (std::getenv(kChildVar) == nullptr) GTEST_SKIP();
  auto sys = X11DisplaySystem::open();
  ASSERT_TRUE(sys.ok());
  VirtualDisplayDescriptor d;
  d.name = "Orvelline Crtc Killed";
  d.maxPixelsWide = 1920;
  d.maxPixelsHigh = 1080;
  auto h = (*sys)->createVirtualDisplay(d);
  ASSERT_TRUE(h.ok());
  ASSERT_TRUE((*h)->applySettings({false, {{1920, 1080, 60}}}).ok());
  const char ready = 'R';
  ASSERT_EQ(::write(3, &ready, 1), 1);
  for (;;) ::pause();
}

// Its CRTC goes dark, its mode and its monitor go.
TEST_F(VirtualDisplayCrtcX11Test, TheWatchdogPutsBackWhatAKilledProcessLeft) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  const pid_t pid = orv::test::spawnTestChild("VirtualDisplayCrtcX11Child.DISABLED_CreateAndWait", kChildVar,
                                              {{fds[1], 3}});
  ASSERT_GT(pid, 0);
  ::close(fds[1]);

  const bool ready = orv::test::readsByte(fds[0], 'R');
  ::close(fds[0]);
  std::optional<ActiveCrtc> lit;
  if (ready) lit = spareCrtcAt(lookAtRandr(), {1920, 0, 1920, 1080});
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ASSERT_TRUE(ready) << "the child did not create its display";
  EXPECT_TRUE(lit) << "the child's display had no CRTC";

  // The watchdog cleans up within moments of the end.
  for (int i = 0; i < 100; ++i) {
    const auto randr = lookAtRandr();
    if (randr.crtcs == randrBefore_.crtcs && modesNamed(randr, "Orvelline").empty() &&
        orv::test::lookAtXServer() == before_) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  expectNothingOfOursLeft("the killed process");
}

}  // namespace
}  // namespace orv::platform::linux_
