// Virtual displays and their arrangement on the Xvfb that scripts/test starts (physical
// output "screen" at 1920x1080, framebuffer limit 8192x4096). Every test leaves the
// server's monitors, primary output and framebuffer as it found them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "media/PixelConvert.h"
#include "platform/linux/X11DisplaySystem.h"
#include "platform/linux/X11ScreenCapture.h"
#include "platform/sim/SimAudioCapture.h"
#include "stream/sender/ScreenCapturer.h"
#include "stream/sender/VirtualDisplay.h"
#include "support/DisplayChecks.h"
#include "support/TestSupport.h"

// Last: Xlib's macros (None, Bool, Status) clash with other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include "TestChild.h"
#include "X11ServerView.h"

extern char** environ;

namespace orv::stream {
namespace {

using model::Arrangement;
using platform::PointRect;

constexpr const char* kChildVar = "ORV_TEST_VIRTUAL_DISPLAY_CHILD";
constexpr const char* kSessionsChildVar = "ORV_TEST_VIRTUAL_DISPLAY_SESSIONS_CHILD";

// Runs one test of VirtualDisplayX11Child in a child process of this binary.
pid_t spawnChild(const std::string& test, const char* envVar, const std::vector<std::pair<int, int>>& fds) {
  return orv::test::spawnTestChild("VirtualDisplayX11Child." + test, envVar, fds);
}

bool haveX() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != 0;
}

class VirtualDisplayX11Test : public testing::Test {
 protected:
  void SetUp() override {
    if (!haveX()) GTEST_SKIP() << "no X server (DISPLAY is not set)";
    before_ = orv::test::lookAtXServer();
    auto sys = platform::linux_::X11DisplaySystem::open();
    ASSERT_TRUE(sys.ok()) << sys.error().text;
    sys_ = std::move(*sys);
    VirtualDisplay::useDisplaySystem(sys_);
  }
  void TearDown() override {
    if (!sys_) return;
    for (auto& vd : VirtualDisplay::live()) vd->destroy();
    VirtualDisplay::useDisplaySystem(nullptr);
    sys_.reset();
    EXPECT_EQ(orv::test::lookAtXServer(), before_) << "the test left the X server changed";
  }

  std::shared_ptr<VirtualDisplay> ready(const std::string& name, int w, int h, bool hiDPI) {
    auto created = VirtualDisplay::create(name, w, h, hiDPI, {597, 336});
    EXPECT_TRUE(created.ok()) << created.error().text;
    if (!created.ok()) return nullptr;
    auto vd = *created;
    bool done = false;
    vd->selectBestMode([&] { done = true; });
    queue_->advance(5);
    EXPECT_TRUE(done);
    return vd;
  }
  // Lets the X server's notices reach the main queue and their debounced check run.
  void settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    queue_->advance(1.5);
  }

  platform::DisplayId physicalId() {
    for (const auto& d : sys_->onlineDisplays()) {
      if (!d.isVirtual) return d.id;
    }
    return 0;
  }

  orv::test::ScopedMainQueue queue_;
  orv::test::XServerView before_;
  std::shared_ptr<platform::linux_::X11DisplaySystem> sys_;
};

TEST_F(VirtualDisplayX11Test, HiDpiDisplayIsExtendedThenMainThenExtendedAndGoesAway) {
  const std::string name = "Orvelline Test";
  auto vd = ready(name, 2560, 1440, true);
  ASSERT_TRUE(vd);
  const auto physical = physicalId();

  // The HiDPI mode: 1280x720 points on 2560x1440 pixels.
  auto info = sys_->display(vd->displayID());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->mode.width, 1280);
  EXPECT_EQ(info->mode.pixelWidth, 2560);

  // extended: beside the physical screen, which stays primary.
  vd->arrange(Arrangement::extended);
  settle();
  auto server = orv::test::lookAtXServer();
  EXPECT_EQ(server.monitor(name), (orv::test::XMonitor{name, false, 1920, 0, 2560, 1440}));
  EXPECT_TRUE(server.monitor("screen").value_or(orv::test::XMonitor{}).primary);
  EXPECT_TRUE(sys_->display(physical)->main);
  EXPECT_EQ(sys_->display(vd->displayID())->bounds, (PointRect{1920, 0, 1280, 720}));

  // main: the virtual monitor is primary and at the origin of the global space; the
  // screen lies left of it, in points and in the framebuffer.
  vd->arrange(Arrangement::main);
  settle();
  server = orv::test::lookAtXServer();
  auto m = server.monitor(name);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->primary);
  EXPECT_FALSE(server.monitor("screen").value_or(orv::test::XMonitor{}).primary);
  EXPECT_EQ(server.monitor("screen").value_or(orv::test::XMonitor{}).x + 1920, m->x);
  info = sys_->display(vd->displayID());
  EXPECT_TRUE(info->main);
  EXPECT_FALSE(info->inMirrorSet);
  EXPECT_EQ(info->bounds, (PointRect{0, 0, 1280, 720}));
  EXPECT_EQ(sys_->display(physical)->bounds, (PointRect{-1920, 0, 1920, 1080}));

  // mirror: the screen shows the virtual display (Xvfb cannot scale: a kept state).
  vd->arrange(Arrangement::mirror);
  settle();
  EXPECT_EQ(sys_->display(physical)->mirrors, vd->displayID());
  EXPECT_TRUE(sys_->display(vd->displayID())->main);

  // Back to extended.
  vd->arrange(Arrangement::extended);
  settle();
  server = orv::test::lookAtXServer();
  EXPECT_EQ(server.monitor(name), (orv::test::XMonitor{name, false, 1920, 0, 2560, 1440}));
  EXPECT_TRUE(server.monitor("screen").value_or(orv::test::XMonitor{}).primary);
  EXPECT_FALSE(sys_->display(physical)->inMirrorSet);
  EXPECT_TRUE(sys_->display(physical)->main);

  vd->destroy();
  EXPECT_FALSE(orv::test::lookAtXServer().monitor(name));
  EXPECT_TRUE(VirtualDisplay::live().empty());
}

TEST_F(VirtualDisplayX11Test, TwoDisplaysFollowTheArrangementsInARow) {
  auto a = ready("Orvelline Test A", 2560, 1440, true);
  auto b = ready("Orvelline Test B", 1920, 1080, false);
  ASSERT_TRUE(a && b);
  const auto physical = physicalId();
  for (Arrangement r :
       {Arrangement::extended, Arrangement::main, Arrangement::mirror, Arrangement::extended}) {
    SCOPED_TRACE(std::string(r.rawValue()));
    a->arrange(r);
    settle();
    auto pa = sys_->display(a->displayID())->bounds;
    auto pb = sys_->display(b->displayID())->bounds;
    auto pp = sys_->display(physical);
    EXPECT_GE(pb.x, pa.maxX() - 1);  // B right of A
    EXPECT_FALSE(pa.intersects(pb));
    EXPECT_FALSE(sys_->display(b->displayID())->inMirrorSet);
    switch (r) {
      case Arrangement::extended:
        EXPECT_GE(pa.x, pp->bounds.maxX() - 1);
        EXPECT_TRUE(pp->main);
        break;
      case Arrangement::main:
        EXPECT_TRUE(sys_->display(a->displayID())->main);
        break;
      case Arrangement::mirror:
        EXPECT_EQ(pp->mirrors, a->displayID());
        break;
    }
    // Monitors of the two never overlap in the framebuffer.
    auto ra = sys_->display(a->displayID())->pixelBounds, rb = sys_->display(b->displayID())->pixelBounds;
    EXPECT_TRUE(ra.x + ra.width <= rb.x || rb.x + rb.width <= ra.x);
  }
}

// Draws colour bars on the virtual monitor with a plain X window, checks them with
// XGetImage and saves a screenshot of the whole desktop as a test artifact.
TEST_F(VirtualDisplayX11Test, TestPatternOnTheVirtualMonitorIsCapturedAndSaved) {
  auto vd = ready("Orvelline Pattern", 1280, 720, false);
  ASSERT_TRUE(vd);
  const auto rect = sys_->display(vd->displayID())->pixelBounds;
  ASSERT_EQ(rect.width, 1280);

  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const int screen = DefaultScreen(d);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  attrs.background_pixel = BlackPixel(d, screen);
  Window w = XCreateWindow(d, DefaultRootWindow(d), rect.x, rect.y, static_cast<unsigned>(rect.width),
                           static_cast<unsigned>(rect.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWOverrideRedirect | CWBackPixel, &attrs);
  XMapRaised(d, w);
  XSync(d, False);
  const unsigned long bars[] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00,
                                0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};
  GC gc = XCreateGC(d, w, 0, nullptr);
  const int barWidth = rect.width / 8;
  for (int i = 0; i < 8; ++i) {
    XSetForeground(d, gc, bars[i]);
    XFillRectangle(d, w, gc, i * barWidth, 0, static_cast<unsigned>(barWidth),
                   static_cast<unsigned>(rect.height));
  }
  XSync(d, False);

  XImage* img = XGetImage(d, DefaultRootWindow(d), rect.x, rect.y, static_cast<unsigned>(rect.width),
                          static_cast<unsigned>(rect.height), AllPlanes, ZPixmap);
  ASSERT_NE(img, nullptr);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(XGetPixel(img, i * barWidth + barWidth / 2, rect.height / 2) & 0xFFFFFF, bars[i])
        << "bar " << i;
  }
  XDestroyImage(img);

  const char* artifacts = std::getenv("ORV_ARTIFACTS");
  if (artifacts != nullptr && *artifacts != 0) {
    const std::string file = std::string(artifacts) + "/virtual-display-pattern.png";
    std::filesystem::create_directories(artifacts);
    std::filesystem::remove(file);
    std::string a0 = "import", a1 = "-window", a2 = "root", a3 = file;
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawnp(&pid, "import", nullptr, nullptr, argv, environ), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GT(std::filesystem::file_size(file), 1000u) << file;
  }
  XFreeGC(d, gc);
  XDestroyWindow(d, w);
  XCloseDisplay(d);
}

// A window of one colour over a rectangle of the desktop, from a client of its own.
class ColourWindow {
 public:
  ColourWindow(const platform::PixelRect& r, unsigned long rgb) : d_(XOpenDisplay(nullptr)) {
    if (!d_) return;
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = rgb;
    w_ = XCreateWindow(d_.get(), DefaultRootWindow(d_.get()), r.x, r.y, static_cast<unsigned>(r.width),
                       static_cast<unsigned>(r.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                       CWOverrideRedirect | CWBackPixel, &attrs);
    XMapRaised(d_.get(), w_);
    XSync(d_.get(), False);
  }
  ~ColourWindow() {
    if (!d_) return;
    XDestroyWindow(d_.get(), w_);
    XSync(d_.get(), False);
  }
  ColourWindow(const ColourWindow&) = delete;
  ColourWindow& operator=(const ColourWindow&) = delete;

 private:
  orv::test::XDisplayPtr d_;
  Window w_ = 0;
};

// Under mirror the virtual display and the screen share the framebuffer's corner. Once
// the arrangement is extended the capture must show the virtual display, right of the
// screen: red, not the screen's blue.
TEST_F(VirtualDisplayX11Test, ACaptureStartedUnderMirrorFollowsItsDisplayToExtended) {
  VirtualDisplay::setSharedArrangement(Arrangement::mirror);
  auto vd = ready("Orvelline Capture", 1280, 720, false);
  ASSERT_TRUE(vd);
  const auto physical = physicalId();
  ASSERT_EQ(sys_->display(physical)->mirrors, vd->displayID());
  auto capture = platform::linux_::X11ScreenCapture::probe(std::getenv("DISPLAY"));
  ASSERT_TRUE(capture.ok()) << capture.error().text;
  auto capturer = ScreenCapturer::create(ScreenCapturer::displaysIn(sys_), *queue_, *capture,
                                         std::make_shared<platform::sim::SimAudioCapture>());
  std::mutex mutex;
  std::condition_variable arrived;
  media::FramePtr latest;
  capturer->onVideo = [&](media::FramePtr f) {
    std::lock_guard lock(mutex);
    latest = std::move(f);
    arrived.notify_all();
  };
  std::optional<base::Result<void>> started;
  capturer->start(vd->displayID(), 1280, 720, 60, media::PixelFormat::nv12,
                  [&](base::Result<void> st) { started = st; });
  ASSERT_TRUE(started && started->ok());

  vd->arrange(Arrangement::extended);
  settle();
  const auto where = sys_->display(vd->displayID())->pixelBounds;
  ASSERT_EQ(where.x, 1920);
  ColourWindow screen(sys_->display(physical)->pixelBounds, 0x0000ff);
  ColourWindow virtualDisplay(where, 0xff0000);
  const std::uint8_t red = orv::test::lumaOf(0xff0000);
  std::uint8_t seen = 0;
  {
    std::unique_lock lock(mutex);
    arrived.wait_for(lock, std::chrono::seconds(5), [&] {
      seen = latest ? latest->planes[0][360 * latest->strides[0] + 640] : 0;
      return seen == red;
    });
  }
  EXPECT_EQ(seen, red) << "blue is " << int(orv::test::lumaOf(0x0000ff));
  capturer->stop();
}

// The physical screen stands for a laptop's panel; a monitor that another program set
// right of it for an external monitor. Before each arrangement the monitor is put back
// where the next one places a virtual display, and the arrangement must push it aside.
TEST_F(VirtualDisplayX11Test, AnExternalMonitorIsPushedAsideSoThatNoDisplaysOverlap) {
  orv::test::ScopedForeignMonitor external("Orvelline Test External", 1920, 0, 1920, 1080);
  ASSERT_TRUE(external.ok());
  auto a = ready("Orvelline Test A", 1600, 900, false);
  auto b = ready("Orvelline Test B", 1280, 720, false);
  ASSERT_TRUE(a && b);
  const auto physical = physicalId();
  EXPECT_TRUE(orv::test::overlappingDisplays(sys_->onlineDisplays()).empty());
  for (Arrangement r : {Arrangement::main, Arrangement::mirror, Arrangement::extended, Arrangement::main}) {
    SCOPED_TRACE(std::string(r.rawValue()));
    const auto screen = sys_->display(physical)->pixelBounds;
    external.moveTo(screen.x + screen.width, 0);
    settle();
    a->arrange(r);
    settle();
    const auto displays = sys_->onlineDisplays();
    for (const auto& line : orv::test::overlappingDisplays(displays)) ADD_FAILURE() << line;
    for (const auto& d : displays) {
      if (d.name != "Orvelline Test External") continue;
      EXPECT_FALSE(d.main);
      EXPECT_EQ(d.pixelBounds.width, 1920);
    }
    switch (r) {
      case Arrangement::extended:
        EXPECT_TRUE(sys_->display(physical)->main);
        break;
      case Arrangement::main:
        EXPECT_TRUE(sys_->display(a->displayID())->main);
        break;
      case Arrangement::mirror:
        EXPECT_EQ(sys_->display(physical)->mirrors, a->displayID());
        break;
    }
  }
  // With the last of ours gone, the other program's monitor is back where it was.
  a->destroy();
  b->destroy();
  const auto back = orv::test::lookAtXServer().monitor("Orvelline Test External");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->x, 1920);
  EXPECT_EQ(back->y, 0);
}

// The user picks another resolution while the program runs; a session that starts and
// ends afterwards puts the desktop back as the user left it, not as it was at start.
TEST_F(VirtualDisplayX11Test, AResolutionChangedAfterStartSurvivesTheEndOfASession) {
  orv::test::ScopedScreenMode mode(1600, 900);
  ASSERT_TRUE(mode.ok());
  auto vd = ready("Orvelline Session", 1280, 720, false);
  ASSERT_TRUE(vd);
  vd->arrange(Arrangement::main);
  settle();
  ASSERT_TRUE(sys_->display(vd->displayID())->main);
  vd->destroy();
  const auto server = orv::test::lookAtXServer();
  EXPECT_EQ(server.width, 1600);
  EXPECT_EQ(server.height, 900);
  const auto screen = server.monitor("screen");
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->width, 1600);
  EXPECT_EQ(screen->height, 900);
  EXPECT_EQ(server.primary, before_.primary);
}

// The child half of AWatchdogRestoresTheDesktopOfTheLatestSession: one session, a wait
// for the parent's go on fd 4, a second session, then it waits to be killed.
TEST(VirtualDisplayX11Child, DISABLED_TwoSessionsThenWait) {
  if (std::getenv(kSessionsChildVar) == nullptr) GTEST_SKIP();
  auto sys = platform::linux_::X11DisplaySystem::open();
  ASSERT_TRUE(sys.ok());
  auto session = [&](const char* name) {
    platform::VirtualDisplayDescriptor d;
    d.name = name;
    d.maxPixelsWide = 1280;
    d.maxPixelsHigh = 720;
    auto h = (*sys)->createVirtualDisplay(d);
    EXPECT_TRUE(h.ok());
    if (!h.ok()) return std::unique_ptr<platform::VirtualDisplayHandle>();
    EXPECT_TRUE((*h)->applySettings({false, {{1280, 720, 60}}}).ok());
    return std::move(*h);
  };
  session("Orvelline First").reset();
  const char first = 'A';
  ASSERT_EQ(::write(3, &first, 1), 1);
  char go = 0;
  ASSERT_EQ(::read(4, &go, 1), 1);
  auto second = session("Orvelline Second");
  const char ready = 'R';
  ASSERT_EQ(::write(3, &ready, 1), 1);
  for (;;) ::pause();
}

TEST_F(VirtualDisplayX11Test, AWatchdogRestoresTheDesktopOfTheLatestSession) {
  int up[2], down[2];
  ASSERT_EQ(::pipe2(up, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(down, O_CLOEXEC), 0);
  const pid_t pid = spawnChild("DISABLED_TwoSessionsThenWait", kSessionsChildVar, {{up[1], 3}, {down[0], 4}});
  ASSERT_GT(pid, 0);
  ::close(up[1]);
  ::close(down[0]);
  struct KillAtEnd {
    pid_t pid;
    ~KillAtEnd() {
      if (::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
    }
  };
  auto readByte = [&](char want) { return orv::test::readsByte(up[0], want); };

  std::optional<orv::test::ScopedScreenMode> mode;
  {
    KillAtEnd killAtEnd{pid};
    ASSERT_TRUE(readByte('A')) << "the child's first session did not end";
    // Between the child's two sessions the user picks another resolution.
    mode.emplace(1600, 900);
    ASSERT_TRUE(mode->ok());
    const char go = 'G';
    ASSERT_EQ(::write(down[1], &go, 1), 1);
    ASSERT_TRUE(readByte('R')) << "the child's second session did not start";
    EXPECT_TRUE(orv::test::lookAtXServer().monitor("Orvelline Second"));
  }
  ::close(up[0]);
  ::close(down[1]);

  // The watchdog cleans up within moments of the end, back to the desktop the second
  // session found.
  orv::test::XServerView now;
  for (int i = 0; i < 100; ++i) {
    now = orv::test::lookAtXServer();
    if (!now.monitor("Orvelline Second") && now.width == 1600) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(now.monitor("Orvelline Second"));
  EXPECT_EQ(now.width, 1600);
  EXPECT_EQ(now.height, 900);
  EXPECT_EQ(now.monitor("screen").value_or(orv::test::XMonitor{}).width, 1600);
}

// The child half of the next test: creates a display, says so on fd 3 and waits to be
// killed. It runs only in the child process.
TEST(VirtualDisplayX11Child, DISABLED_CreateAndWait) {
  if (std::getenv(kChildVar) == nullptr) GTEST_SKIP();
  auto sys = platform::linux_::X11DisplaySystem::open();
  ASSERT_TRUE(sys.ok());
  orv::test::ScopedMainQueue queue;
  VirtualDisplay::useDisplaySystem(*sys);
  auto vd = VirtualDisplay::create("Orvelline Killed", 1920, 1080, false, {527, 296});
  ASSERT_TRUE(vd.ok());
  (*vd)->selectBestMode();
  queue->advance(5);
  const char ready = 'R';
  ASSERT_EQ(::write(3, &ready, 1), 1);
  for (;;) ::pause();
}

TEST_F(VirtualDisplayX11Test, AKilledProcessLeavesNoMonitorBehind) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  const pid_t pid = spawnChild("DISABLED_CreateAndWait", kChildVar, {{fds[1], 3}});
  ASSERT_GT(pid, 0);
  ::close(fds[1]);

  const bool ready = orv::test::readsByte(fds[0], 'R');
  ::close(fds[0]);
  if (ready) {
    EXPECT_TRUE(orv::test::lookAtXServer().monitor("Orvelline Killed")) << "the child's monitor is not there";
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(ready) << "the child did not create its display";

  // The watchdog cleans up within moments of the end.
  orv::test::XServerView now;
  for (int i = 0; i < 100; ++i) {
    now = orv::test::lookAtXServer();
    if (now == before_) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(now.monitor("Orvelline Killed"));
  EXPECT_EQ(now, before_);
}

}  // namespace
}  // namespace orv::stream
