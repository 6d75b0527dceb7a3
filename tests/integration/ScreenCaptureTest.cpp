// The X11 capture on the test run's Xvfb: a window with a known picture is captured
// exactly, only changes inside the area make frames, and a still screen makes none.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/ManualQueue.h"
#include "media/PixelConvert.h"
#include "platform/linux/X11DisplaySystem.h"
#include "platform/linux/X11ScreenCapture.h"
#include "platform/sim/SimAudioCapture.h"
#include "stream/sender/ScreenCapturer.h"
#include "support/TestPattern.h"

// Last: Xlib defines macros (Status, None) that clash with our names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include "X11ServerView.h"

namespace orv::platform {
namespace {

using namespace std::chrono_literals;

// A second client that owns a borderless window over the whole screen and paints into it.
class Painter {
 public:
  // When the connection fails, display_ stays null, ok() reports false and the destructor returns
  // early. The painting methods don't check this themselves, so callers must test ok() first.
  explicit Painter(const char* name) : display_(XOpenDisplay(name)) {
    if (display_ == nullptr) return;
    int screen = DefaultScreen(display_);
    width_ = DisplayWidth(display_, screen);
    height_ = DisplayHeight(display_, screen);
    XSetWindowAttributes attrs{};
    // Window managers leave an override-redirect window alone, so it stays at the origin with the
    // full screen size. Window coordinates are therefore also screen coordinates, which the tests
    // rely on when they look up a pixel in a frame.
    attrs.override_redirect = True;
    attrs.background_pixel = BlackPixel(display_, screen);
    window_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0, static_cast<unsigned>(width_),
                            static_cast<unsigned>(height_), 0, 24, InputOutput,
                            DefaultVisual(display_, screen), CWOverrideRedirect | CWBackPixel, &attrs);
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    XMapRaised(display_, window_);
    // The pointer in the middle of the picture: it must not show in what is captured.
    XWarpPointer(display_, None, RootWindow(display_, screen), 0, 0, 0, 0, width_ / 2, height_ / 2);
    // The round trip makes sure the server has handled the window and the pointer move before a
    // capture starts.
    XSync(display_, False);
  }
  // The graphics context and the window live on the connection, so they are released before it
  // closes.
  ~Painter() {
    if (display_ == nullptr) return;
    XFreeGC(display_, gc_);
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }

  // The whole window from a BGRX image; returns once the server has it.
  void put(std::vector<std::uint8_t>& image) {
    // XCreateImage only wraps the caller's pixels, without a copy. Rows are width_ * 4 bytes with
    // no padding, so the image must hold width_ * height_ * 4 bytes.
    XImage* img = XCreateImage(display_, DefaultVisual(display_, DefaultScreen(display_)), 24, ZPixmap, 0,
                               reinterpret_cast<char*>(image.data()), static_cast<unsigned>(width_),
                               static_cast<unsigned>(height_), 32, width_ * 4);
    XPutImage(display_, window_, gc_, img, 0, 0, 0, 0, static_cast<unsigned>(width_),
              static_cast<unsigned>(height_));
    // XDestroyImage would free the data along with the structure, but these bytes belong to the
    // caller's vector. Clearing the pointer keeps them from being freed twice.
    img->data = nullptr;
    XDestroyImage(img);
    XSync(display_, False);
  }
  void fill(int x, int y, int w, int h, unsigned long rgb) {
    XSetForeground(display_, gc_, rgb);
    XFillRectangle(display_, window_, gc_, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XSync(display_, False);
  }

 private:
  Display* display_;
  Window window_ = 0;
  GC gc_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

// The capture's callback fills frames_ while the test waits for it, so every access goes through
// mutex_. A frame kept in frames_ also stays out of the capture's pool, which one test uses to run
// the pool dry.
class ScreenCaptureTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') GTEST_SKIP() << "no DISPLAY (scripts/test starts Xvfb)";
    auto probed = linux_::X11ScreenCapture::probe(name);
    ASSERT_TRUE(probed.ok()) << probed.error().text;
    capture_ = *probed;
    painter_ = std::make_unique<Painter>(name);
    ASSERT_TRUE(painter_->ok());
  }

  // The callback writes into the fixture. Each test keeps the returned stream in a local, which is
  // destroyed before the fixture's members.
  base::Result<std::unique_ptr<CaptureStream>> start(const PixelRect& rect, std::size_t depth = 5) {
    CaptureConfig config(rect, media::PixelFormat::nv12);
    config.fps = 60;
    config.queueDepth = depth;
    CaptureCallbacks callbacks;
    callbacks.onFrame = [this](media::FramePtr frame) {
      std::lock_guard lock(mutex_);
      frames_.push_back(std::move(frame));
      arrived_.notify_all();
    };
    return capture_->start(config, std::move(callbacks));
  }
  // Counts the frames held now, not all that ever came, so after an erase the same n stands for a
  // newer frame. Frames that arrived before the call count at once; false means the time ran out.
  bool waitForFrames(std::size_t n, std::chrono::milliseconds within = 5000ms) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, within, [&] { return frames_.size() >= n; });
  }
  std::size_t frameCount() {
    std::lock_guard lock(mutex_);
    return frames_.size();
  }
  media::FramePtr frame(std::size_t i) {
    std::lock_guard lock(mutex_);
    return frames_.at(i);
  }
  void dropFrames() {
    std::lock_guard lock(mutex_);
    frames_.clear();
  }

  std::shared_ptr<linux_::X11ScreenCapture> capture_;
  std::unique_ptr<Painter> painter_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<media::FramePtr> frames_;
};

// Compares row by row because the two frames may have different strides, and the padding after a
// row is no part of the picture. Format and size are taken from a, so b must match them.
bool samePlanes(const media::VideoFrame& a, const media::VideoFrame& b) {
  for (int p = 0; p < media::planeCount(a.format); ++p) {
    auto i = static_cast<std::size_t>(p);
    for (int y = 0; y < a.planeHeight(p); ++y) {
      if (std::memcmp(a.planes[i] + static_cast<std::ptrdiff_t>(y) * a.strides[i],
                      b.planes[i] + static_cast<std::ptrdiff_t>(y) * b.strides[i],
                      static_cast<std::size_t>(a.planeWidth(p))) != 0) {
        return false;
      }
    }
  }
  return true;
}

TEST_F(ScreenCaptureTest, APatternWindowIsCapturedAtTheDisplaySizeExactly) {
  // The main display as the display system reports it, captured through ScreenCapturer.
  auto displays = linux_::X11DisplaySystem::open(std::getenv("DISPLAY"));
  ASSERT_TRUE(displays.ok()) << displays.error().text;
  auto main = (*displays)->display((*displays)->mainDisplay());
  ASSERT_TRUE(main.has_value());
  const PixelRect& bounds = main->pixelBounds;
  ASSERT_EQ(bounds.width, painter_->width());
  auto image = test::patternImage(painter_->width(), painter_->height(), 3);
  // Painted before the capture starts, so that the first frame already has to show the pattern.
  painter_->put(image);

  // The queue runs its work only inside runPending, so the start's result is written on the test's
  // own thread and can be read right after.
  base::ManualQueue queue;
  auto capturer = stream::ScreenCapturer::create(stream::ScreenCapturer::displaysIn(*displays), queue,
                                                 capture_, std::make_shared<sim::SimAudioCapture>());
  capturer->onVideo = [this](media::FramePtr f) {
    std::lock_guard lock(mutex_);
    frames_.push_back(std::move(f));
    arrived_.notify_all();
  };
  std::optional<base::Result<void>> started;
  queue.async([&] {
    capturer->start(main->id, bounds.width, bounds.height, 60, media::PixelFormat::nv12,
                    [&](base::Result<void> st) { started = st; });
  });
  queue.runPending();
  ASSERT_TRUE(started.has_value() && started->ok()) << (started ? started->error().text : "not done");
  ASSERT_TRUE(waitForFrames(1));
  auto got = frame(0);
  EXPECT_EQ(got->width, bounds.width);
  EXPECT_EQ(got->height, bounds.height);
  EXPECT_GT(got->timestamp, 0);
  auto want = media::makeFrame(bounds.width, bounds.height, media::PixelFormat::nv12);
  // The expected frame is converted from the painted bytes, so one shifted pixel or swapped colour
  // channel makes the comparison fail.
  media::convertBgrx(image.data(), bounds.width * 4, *want);
  EXPECT_TRUE(samePlanes(*got, *want)) << "the captured picture differs from the painted one";
  queue.async([&] { capturer->stop(); });
  queue.runPending();
}

TEST_F(ScreenCaptureTest, OnlyChangesInsideTheAreaMakeFramesAndAStillScreenMakesNone) {
  // Halving rounds down, so the area never passes the right edge: a width of 1281 gives x 640 and
  // width 640.
  PixelRect right{painter_->width() / 2, 0, painter_->width() / 2, painter_->height()};
  auto stream = start(right);
  ASSERT_TRUE(stream.ok()) << stream.error().text;
  ASSERT_TRUE(waitForFrames(1));

  // If this fill made a frame, the wait below could end on a picture without the white rectangle.
  painter_->fill(10, 10, 50, 50, 0xff0000);  // the left half: not ours
  painter_->fill(right.x + 100, 200, 40, 30, 0xffffff);
  ASSERT_TRUE(waitForFrames(2));
  auto changed = frame(frameCount() - 1);
  // The rectangle starts at (100, 200) in the area's own coordinates and is 40 by 30, so (110,
  // 210) lies 10 pixels inside it. White is 235 in limited-range luma.
  EXPECT_EQ(changed->planes[0][210 * changed->strides[0] + 110], 235);  // white in Y

  // Nothing moves any more: no frame follows.
  std::size_t settled = frameCount();
  // At 60 frames per second this spans 30 frame intervals.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(frameCount(), settled);
  (*stream)->stop();
}

TEST_F(ScreenCaptureTest, AChangeWaitsForAFreeFrameInsteadOfBeingLost) {
  auto desktop = capture_->desktop();
  ASSERT_TRUE(desktop.ok());
  // With a depth of 2, the two frames kept in frames_ use up the whole pool.
  auto stream = start(*desktop, 2);
  ASSERT_TRUE(stream.ok());
  ASSERT_TRUE(waitForFrames(1));
  painter_->fill(0, 0, 64, 64, 0x808080);
  ASSERT_TRUE(waitForFrames(2));
  // Both frames are held: the last change has to wait.
  painter_->fill(0, 0, 64, 64, 0xffffff);
  EXPECT_FALSE(waitForFrames(3, 300ms));
  {
    // The inner scope releases the mutex before waitForFrames locks it again; holding it across
    // that call would deadlock.
    std::lock_guard lock(mutex_);
    frames_.erase(frames_.begin());  // one frame back to the pool
  }
  // One frame is left after the erase, so a count of two means the waiting change has been
  // delivered, with no new painting to trigger it.
  ASSERT_TRUE(waitForFrames(2));
  auto latest = frame(1);
  // The earlier grey would give about 126 here, so 235 shows that the frame carries the last fill.
  EXPECT_EQ(latest->planes[0][0], 235);
  dropFrames();
}

TEST_F(ScreenCaptureTest, AnAreaOffTheDesktopIsRefused) {
  auto desktop = capture_->desktop();
  ASSERT_TRUE(desktop.ok());
  // The area ends 100 pixels past the right edge: on a desktop 1280 wide it runs from 1180 to
  // 1380. It must be refused, not clipped.
  auto stream = start(PixelRect{desktop->width - 100, 0, 200, 100});
  ASSERT_FALSE(stream.ok());
  EXPECT_EQ(stream.error().code, base::Errc::invalidInput);
}

// A private Xvfb that goes away while a capture runs: the capture reports its end once,
// and the process lives on.
TEST(ScreenCaptureLossTest, TheServerGoingAwayEndsTheCaptureWithAReport) {
  // The server is killed below, so it can't be the one the other tests share.
  orv::test::PrivateXvfb server;
  if (server.name().empty()) GTEST_SKIP() << "no Xvfb";
  auto capture = linux_::X11ScreenCapture::probe(server.name());
  ASSERT_TRUE(capture.ok()) << capture.error().text;
  std::mutex mutex;
  std::condition_variable changed;
  int frames = 0;
  // A list instead of a flag, so that a second report would be noticed.
  std::vector<base::Error> ended;
  CaptureCallbacks callbacks;
  // The frame is only counted and not kept, so this test doesn't use up the pool.
  callbacks.onFrame = [&](media::FramePtr) {
    std::lock_guard lock(mutex);
    ++frames;
    changed.notify_all();
  };
  callbacks.onStopped = [&](base::Error why) {
    std::lock_guard lock(mutex);
    ended.push_back(std::move(why));
    changed.notify_all();
  };
  auto stream = (*capture)->start({{0, 0, 640, 480}, media::PixelFormat::nv12}, std::move(callbacks));
  ASSERT_TRUE(stream.ok()) << stream.error().text;
  {
    std::unique_lock lock(mutex);
    // Waiting for a frame first makes sure the server's loss meets a running capture and not one
    // still starting.
    ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return frames > 0; }));
  }
  server.kill();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return !ended.empty(); }));
    EXPECT_EQ(ended[0].code, base::Errc::unavailable);
  }
  (*stream)->stop();
  // Checked after stop, so that a further report caused by stopping would count too.
  EXPECT_EQ(ended.size(), 1u);
}

}  // namespace
}  // namespace orv::platform
