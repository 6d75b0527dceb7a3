// The X11 display backend on the Xvfb that scripts/test starts (an 8192x4096 framebuffer
// limit, the physical output "screen" at 1920x1080). Each test leaves the server's
// monitors, primary output and framebuffer as it found them.

#include "platform/linux/X11DisplaySystem.h"

#include <gtest/gtest.h>

#include "platform/Report.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) clash with other headers.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include "X11ServerView.h"

extern char** environ;

namespace orv::platform::linux_ {
namespace {

class X11DisplaySystemTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) GTEST_SKIP() << "no X server (DISPLAY is not set)";
    before_ = orv::test::lookAtXServer();
    auto sys = X11DisplaySystem::open();
    ASSERT_TRUE(sys.ok()) << sys.error().text;
    sys_ = std::move(*sys);
  }
  void TearDown() override {
    if (!sys_) return;
    sys_.reset();
    EXPECT_EQ(orv::test::lookAtXServer(), before_) << "the test left the X server changed";
  }

  std::unique_ptr<VirtualDisplayHandle> hiDpiDisplay(const std::string& name) {
    VirtualDisplayDescriptor d;
    d.name = name;
    d.maxPixelsWide = 2560;
    d.maxPixelsHigh = 1440;
    d.widthMM = 597;
    d.heightMM = 336;
    d.vendorId = 0x4F52;
    d.productId = 0x564C;
    d.serialNumber = 4711;
    auto h = sys_->createVirtualDisplay(d);
    EXPECT_TRUE(h.ok()) << h.error().text;
    if (!h.ok()) return nullptr;
    auto status = (*h)->applySettings({true, {{2560, 1440, 60}, {1280, 720, 60}}});
    EXPECT_TRUE(status.ok()) << status.error().text;
    return std::move(*h);
  }

  orv::test::XServerView before_;
  std::shared_ptr<X11DisplaySystem> sys_;
};

TEST_F(X11DisplaySystemTest, ListsThePhysicalScreen) {
  auto ds = sys_->onlineDisplays();
  ASSERT_EQ(ds.size(), 1u);
  EXPECT_EQ(ds[0].name, "screen");
  EXPECT_FALSE(ds[0].isVirtual);
  EXPECT_FALSE(ds[0].builtIn);
  EXPECT_TRUE(ds[0].main);
  EXPECT_EQ(ds[0].bounds, (PointRect{0, 0, 1920, 1080}));
  EXPECT_EQ(ds[0].pixelBounds, (PixelRect{0, 0, 1920, 1080}));
  EXPECT_EQ(ds[0].mode.pixelWidth, 1920);
  EXPECT_NEAR(ds[0].mode.refreshHz, 60, 0.5);
  // Xvfb names no preferred mode: none is native, and the current one is listed.
  bool has1080 = false;
  for (const auto& m : sys_->modes(ds[0].id)) {
    EXPECT_FALSE(m.native);
    has1080 = has1080 || (m.pixelWidth == 1920 && m.pixelHeight == 1080);
  }
  EXPECT_TRUE(has1080);
}

TEST_F(X11DisplaySystemTest, VirtualMonitorIsPlacedMirroredAndRemoved) {
  auto v = hiDpiDisplay("Test Receiver (Orvelline)");
  ASSERT_TRUE(v);
  const DisplayId physical = sys_->onlineDisplays()[0].id;

  // Online right of the screen, in its first mode (2560 points at 1x).
  auto server = orv::test::lookAtXServer();
  auto m = server.monitor("Test Receiver (Orvelline)");
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, (orv::test::XMonitor{"Test Receiver (Orvelline)", false, 1920, 0, 2560, 1440}));
  EXPECT_GE(server.width, 4480);

  // The HiDPI mode: 1280x720 points, 2560x1440 pixels.
  DisplayMode hidpi{1280, 720, 2560, 1440, 60, false};
  auto cfg = sys_->beginConfiguration();
  ASSERT_TRUE(cfg.ok());
  (*cfg)->setMode(v->id(), hidpi);
  EXPECT_TRUE((*cfg)->complete().ok());
  auto info = sys_->display(v->id());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->mode, hidpi);
  EXPECT_EQ(info->bounds, (PointRect{1920, 0, 1280, 720}));
  EXPECT_EQ(info->pixelBounds, (PixelRect{1920, 0, 2560, 1440}));
  EXPECT_EQ(info->widthMM, 597);

  // Main: the virtual display at the origin of the global space, the screen left of it.
  cfg = sys_->beginConfiguration();
  (*cfg)->setOrigin(v->id(), 0, 0);
  (*cfg)->setOrigin(physical, -1920, 0);
  EXPECT_TRUE((*cfg)->complete().ok());
  info = sys_->display(v->id());
  EXPECT_TRUE(info->main);
  EXPECT_EQ(info->bounds, (PointRect{0, 0, 1280, 720}));
  EXPECT_EQ(sys_->display(physical)->bounds, (PointRect{-1920, 0, 1920, 1080}));
  server = orv::test::lookAtXServer();
  m = server.monitor("Test Receiver (Orvelline)");
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->primary);
  EXPECT_EQ(server.primary, 0u);

  // Mirror: the screen shows the virtual display.
  cfg = sys_->beginConfiguration();
  (*cfg)->setOrigin(v->id(), 0, 0);
  (*cfg)->setMirror(physical, v->id());
  EXPECT_TRUE((*cfg)->complete().ok());
  auto p = sys_->display(physical);
  EXPECT_EQ(p->mirrors, v->id());
  EXPECT_TRUE(sys_->display(v->id())->inMirrorSet);
  EXPECT_TRUE(sys_->display(v->id())->main);
  EXPECT_EQ(p->pixelBounds.x, sys_->display(v->id())->pixelBounds.x);

  // Back to extended.
  cfg = sys_->beginConfiguration();
  (*cfg)->setMirror(physical, 0);
  (*cfg)->setOrigin(physical, 0, 0);
  (*cfg)->setOrigin(v->id(), 1920, 0);
  EXPECT_TRUE((*cfg)->complete().ok());
  p = sys_->display(physical);
  info = sys_->display(v->id());
  EXPECT_TRUE(p->main);
  EXPECT_FALSE(p->inMirrorSet);
  EXPECT_EQ(info->bounds, (PointRect{1920, 0, 1280, 720}));
  server = orv::test::lookAtXServer();
  EXPECT_FALSE(server.monitor("Test Receiver (Orvelline)")->primary);

  v.reset();
  EXPECT_FALSE(orv::test::lookAtXServer().monitor("Test Receiver (Orvelline)"));
  EXPECT_EQ(sys_->onlineDisplays().size(), 1u);
}

// Xvfb has one output and one CRTC: a virtual display stays a monitor alone, which the
// pointer reaches only where the screen mirrors it. The choice line and, once, the log
// say so; the arrangement stands.
TEST_F(X11DisplaySystemTest, WithoutASpareOutputTheLogSaysOnceThatThePointerCannotReach) {
  EXPECT_EQ(sys_->outputChoice().rfind("virtual displays as monitors alone", 0), 0u) << sys_->outputChoice();
  std::vector<std::string> lines;
  platform::setReportSink([&](std::string_view line) { lines.emplace_back(line); });
  struct SinkBack {
    ~SinkBack() { platform::setReportSink(nullptr); }
  } sinkBack;
  auto v = hiDpiDisplay("Out of Reach");
  ASSERT_TRUE(v);
  const DisplayId physical = sys_->onlineDisplays()[0].id;
  const std::vector<std::string> once = {
      "Sender: Zeiger kann das virtuelle Display nicht erreichen (keine freie Bildschirmausgabe)"};
  EXPECT_EQ(lines, once);
  EXPECT_EQ(orv::test::lookAtXServer().monitor("Out of Reach"),
            (orv::test::XMonitor{"Out of Reach", false, 1920, 0, 2560, 1440}));

  // Main and a second display: still unreachable, said no more.
  auto cfg = sys_->beginConfiguration();
  (*cfg)->setOrigin(v->id(), 0, 0);
  (*cfg)->setOrigin(physical, -1920, 0);
  EXPECT_TRUE((*cfg)->complete().ok());
  EXPECT_TRUE(sys_->display(v->id())->main);
  auto second = hiDpiDisplay("Out of Reach Too");
  ASSERT_TRUE(second);
  EXPECT_EQ(lines, once);
}

TEST_F(X11DisplaySystemTest, RefusesWhatTheFramebufferCannotHold) {
  VirtualDisplayDescriptor d;
  d.name = "Too big";
  d.maxPixelsWide = 100000;
  d.maxPixelsHigh = 100;
  EXPECT_FALSE(sys_->createVirtualDisplay(d).ok());
  d.maxPixelsWide = 0;
  EXPECT_FALSE(sys_->createVirtualDisplay(d).ok());
  auto cfg = sys_->beginConfiguration();
  (*cfg)->setOrigin(12345, 0, 0);
  auto result = (*cfg)->complete();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text, "there is no display 12345");
}

TEST_F(X11DisplaySystemTest, SameNameGetsANumber) {
  auto a = hiDpiDisplay("Twin");
  auto b = hiDpiDisplay("Twin");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->id(), b->id());
  auto server = orv::test::lookAtXServer();
  EXPECT_TRUE(server.monitor("Twin"));
  EXPECT_TRUE(server.monitor("Twin 2"));
}

// A private Xvfb that goes away under the backend: the process lives on and every call
// answers that nothing is there.
TEST(X11DisplaySystemLossTest, TheServerGoingAwayIsSurvived) {
  orv::test::PrivateXvfb server;
  if (server.name().empty()) GTEST_SKIP() << "no Xvfb";
  {
    auto sys = X11DisplaySystem::open(server.name());
    ASSERT_TRUE(sys.ok()) << sys.error().text;
    auto handle = (*sys)->createVirtualDisplay({"Doomed", 1024, 768, 0, 0, 0x4F52, 0x564C, 1, nullptr});
    ASSERT_TRUE(handle.ok());
    EXPECT_EQ((*sys)->onlineDisplays().size(), 1u);

    server.kill();

    // The first call after the loss notices it; none may end the process.
    for (int i = 0; i < 3; ++i) (void)(*sys)->onlineDisplays();
    EXPECT_TRUE((*sys)->onlineDisplays().empty());
    EXPECT_TRUE((*sys)->modes(1).empty());
    EXPECT_FALSE((*sys)->beginConfiguration().ok());
    VirtualDisplayDescriptor d;
    d.name = "Late";
    d.maxPixelsWide = 640;
    d.maxPixelsHigh = 480;
    EXPECT_FALSE((*sys)->createVirtualDisplay(d).ok());
    EXPECT_FALSE((*handle)->applySettings({false, {{640, 480, 60}}}).ok());
    handle->reset();
  }
  SUCCEED() << "still running";
}

}  // namespace
}  // namespace orv::platform::linux_
