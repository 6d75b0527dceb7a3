// The stream window on an X server of its own with two monitors side by side, the primary
// one (1440 x 900, 16:10) on the right: presenting covers exactly that monitor, a 16:9
// picture shows between black bands, only the newest of several pictures is drawn, the
// status line shows, and dismissing unmaps the window. Every check looks at the server's
// pixels from a second connection (XGetImage), for each picture path this machine can run,
// and saves the screenshots to artifacts/.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/qt/QtMainQueue.h"
#include "media/PixelConvert.h"
#include "platform/Facilities.h"
#include "platform/linux/X11DisplaySystem.h"
#include "platform/sim/CapturedSystemLog.h"
#include "platform/sim/SimFacilities.h"
#include "stream/receiver/VideoView.h"
#include "stream/receiver/qt/QtStreamWindow.h"
#include "stream/receiver/qt/internal/GlRenderer.h"
#include "support/OwnXServer.h"
#include "support/TestSupport.h"

// Last: Xlib's macros (Status, None) clash with our names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace orv::stream {
namespace {

using namespace std::chrono_literals;

// A global environment starts the server, sets its monitors, and creates the Qt application and
// the X11 display system in a World that the tests share. Each parameterised test then makes its
// own mailbox, view and window for one picture path. Tests offer pictures to the mailbox or change
// the view, then poll the server through Looker while runUntil keeps Qt's events going. If the
// server or its monitors cannot be set up, World's skip text is filled and the tests skip
// themselves.
constexpr int kMonitorX = 1440;  // the primary monitor's place in the root window
constexpr int kWidth = 1440;
constexpr int kHeight = 900;

struct Rgb {
  int r, g, b;
};

// The picture: four quadrants of known colours, 1920 x 1080.
constexpr Rgb kQuadrants[4] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {220, 220, 220}};

// The lower half adds 2 to the quadrant index and the right half adds 1, so pixel (1000, 600)
// takes colour 3. The darkest channel is 40 and each variant takes 20 off, so variant must stay
// within 0 to 2: a negative channel would spill its sign bits over the others.
media::FramePtr quadrantPicture(media::PixelFormat format, int variant = 0) {
  constexpr int w = 1920, h = 1080;
  std::vector<std::uint32_t> bgrx(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgb c = kQuadrants[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)];
      const int shift = variant * 20;  // later pictures are darker, so the newest can be told apart
      // Packed as 0x00RRGGBB, which lies in memory as B, G, R, X on a little-endian machine. (200,
      // 40, 40) becomes 0x00C82828.
      bgrx[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] =
          static_cast<std::uint32_t>((c.b - shift) | ((c.g - shift) << 8) | ((c.r - shift) << 16));
    }
  }
  auto frame = media::makeFrame(w, h, format);
  media::convertBgrx(reinterpret_cast<const std::uint8_t*>(bgrx.data()), w * 4, *frame);
  return frame;
}

// A second client that reads what the server shows.
class Looker {
 public:
  // XOpenDisplay gives null when it cannot connect, and grab() and window() use the connection
  // unchecked, so ok() has to be asked first.
  explicit Looker(const std::string& name) : d_(XOpenDisplay(name.c_str())) {}
  ~Looker() {
    if (d_) XCloseDisplay(d_);
  }
  bool ok() const { return d_ != nullptr; }

  // Coordinates are those of the root window, and the image holds whatever windows are visible
  // there, so it shows what a user would see and not what the window believes it drew.
  QImage grab(int x, int y, int w, int h) {
    XImage* img = XGetImage(d_, DefaultRootWindow(d_), x, y, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
    QImage out(w, h, QImage::Format_RGB32);
    if (img == nullptr) {
      // A failed read must not pass for a band or a quadrant: magenta is neither black nor near
      // one of the four colours.
      out.fill(Qt::magenta);
      return out;
    }
    for (int row = 0; row < h; ++row) {
      for (int col = 0; col < w; ++col) {
        // The server runs at depth 24, so the pixel value fills QRgb's lower three bytes; the
        // alpha byte is set to opaque.
        out.setPixel(col, row, static_cast<QRgb>(XGetPixel(img, col, row) | 0xFF000000u));
      }
    }
    XDestroyImage(img);
    return out;
  }

  struct WindowState {
    // Stays -1 when the window cannot be queried. That equals none of Xlib's map states, so a
    // vanished window does not count as unmapped.
    int mapState = -1;
    int x = 0, y = 0, width = 0, height = 0;
  };
  WindowState window(std::uintptr_t id) {
    WindowState s;
    XWindowAttributes a{};
    if (XGetWindowAttributes(d_, static_cast<Window>(id), &a) == 0) return s;
    Window child = 0;
    // The attributes give a position relative to the parent window; translating the window's own
    // (0, 0) gives its place in the root window.
    XTranslateCoordinates(d_, static_cast<Window>(id), DefaultRootWindow(d_), 0, 0, &s.x, &s.y, &child);
    s.mapState = a.map_state;
    s.width = a.width;
    s.height = a.height;
    return s;
  }

 private:
  Display* d_;
};

// The tolerance absorbs the rounding of the trip through YUV. It must stay well below 20, the step
// between two variants, or an older picture would pass for the newest.
bool near(QRgb p, Rgb c, int tolerance = 6) {
  return std::abs(qRed(p) - c.r) <= tolerance && std::abs(qGreen(p) - c.g) <= tolerance &&
         std::abs(qBlue(p) - c.b) <= tolerance;
}
bool black(QRgb p) { return qRed(p) == 0 && qGreen(p) == 0 && qBlue(p) == 0; }

// An empty ORV_ARTIFACTS counts as unset; the fallback is relative to the working directory.
std::filesystem::path artifacts() {
  const char* dir = std::getenv("ORV_ARTIFACTS");
  std::filesystem::path p = dir && *dir ? dir : "artifacts";
  std::filesystem::create_directories(p);
  return p;
}

// The X server, the Qt application and the main queue for the whole binary.
struct World {
  // Members are destroyed in reverse order: queue, application, facilities with their display
  // system, then the server. Keep the server first, so that its clients are gone before it ends.
  std::unique_ptr<test::OwnXServer> server;
  std::unique_ptr<test::ScopedFacilities> facilities;
  std::unique_ptr<QGuiApplication> app;
  std::unique_ptr<base::QtMainQueue> queue;
  std::shared_ptr<platform::sim::CapturedSystemLog> log;
  std::string skip;
};
World* world = nullptr;

class Environment final : public testing::Environment {
 public:
  void SetUp() override {
    world = new World;
    // Two monitors of 1440 make 2880. An X server normally resets when its last client leaves, and
    // each xrandr call below is such a client; -noreset keeps the monitors they set.
    world->server = std::make_unique<test::OwnXServer>("2880x900x24", std::vector<std::string>{"-noreset"});
    if (!world->server->ok()) {
      world->skip = "Xvfb does not start";
      return;
    }
    const std::string& name = world->server->name();
    const std::string xrandr = "DISPLAY=" + name + " xrandr";
    // The asterisk marks the primary monitor and is quoted against the shell. Both monitors are
    // set before Qt connects, so it finds them at its start.
    if (std::system((xrandr + " --setmonitor LEFT 1440/381x900/238+0+0 screen").c_str()) != 0 ||
        std::system((xrandr + " --setmonitor '*RIGHT' 1440/381x900/238+1440+0 none").c_str()) != 0) {
      world->skip = "xrandr cannot set the monitors";
      return;
    }
    ::setenv("DISPLAY", name.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // QGuiApplication keeps references to argc and argv, so they must outlive it; hence static.
    static int argc = 1;
    static char arg0[] = "stream-window-test";
    static char* argv[] = {arg0, nullptr};
    world->app = std::make_unique<QGuiApplication>(argc, argv);
    world->queue = std::make_unique<base::QtMainQueue>();
    base::Queue::setMain(world->queue.get());
    // After Qt, whose connection sets Xlib's handlers too: the display system's own
    // handlers must be the ones in force.
    platform::Facilities f = platform::makeSimFacilities();
    auto displays = platform::linux_::X11DisplaySystem::open(name);
    ASSERT_TRUE(displays.ok()) << displays.error().text;
    f.displays = *displays;
    // Taken before the facilities are moved away below.
    world->log = std::dynamic_pointer_cast<platform::sim::CapturedSystemLog>(f.systemLog);
    world->facilities = std::make_unique<test::ScopedFacilities>(std::move(f));
  }
  void TearDown() override {
    delete world;  // the queue and the application before the server
    world = nullptr;
  }
};
// Registered during static initialisation, so it is in place before the tests run. googletest owns
// and deletes the object.
[[maybe_unused]] testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new Environment);

// The window is driven from this thread, so merely sleeping would keep it from drawing; Qt's
// events are handled between checks. The condition is tested before the deadline, so one that
// already holds returns true at once.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds within = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + within;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

struct PathCase {
  // Becomes the suffix of the test's name, where googletest takes only letters, digits and
  // underscores, and part of the screenshots' file names.
  const char* name;
  PicturePath path;
};

class StreamWindowTest : public testing::TestWithParam<PathCase> {
 protected:
  void SetUp() override {
    if (!world || !world->skip.empty()) GTEST_SKIP() << (world ? world->skip : "no world");
    looker_ = std::make_unique<Looker>(world->server->name());
    ASSERT_TRUE(looker_->ok());
    mailbox_ = std::make_shared<media::PictureMailbox>();
    view_ = std::make_shared<VideoView>(mailbox_);
    QtStreamWindowOptions options;
    options.path = GetParam().path;
    window_ = std::make_unique<QtStreamWindow>(view_, options);
    // The window may settle on another path than the one asked for. Going on would test the
    // backing store a second time under the name of OpenGL.
    if (GetParam().path == PicturePath::openGL && window_->path() != PicturePath::openGL) {
      GTEST_SKIP() << "no OpenGL here: " << window_->pathDescription();
    }
  }
  void TearDown() override {
    // The window goes before the view it was made with.
    window_.reset();
    view_.reset();
  }

  QImage monitor() { return looker_->grab(kMonitorX, 0, kWidth, kHeight); }
  // Waits until the monitor's pixel at (x, y) shows `c`.
  bool waitForPixel(int x, int y, Rgb c) {
    // Takes monitor coordinates and adds the monitor's offset; one pixel per poll keeps the round
    // trips small.
    return runUntil([&] { return near(looker_->grab(kMonitorX + x, y, 1, 1).pixel(0, 0), c); });
  }
  void save(const QImage& image, const std::string& what) {
    image.save(QString::fromStdString((artifacts() / ("stream-window-" + what + ".png")).string()));
  }
  // Viewable, as the second connection sees it, means the server has carried out the mapping. A
  // failed assertion here marks the test as failed but leaves only this helper.
  void presentAndWait() {
    window_->present();
    ASSERT_TRUE(runUntil([&] { return looker_->window(window_->nativeId()).mapState == IsViewable; }));
  }

  std::unique_ptr<Looker> looker_;
  std::shared_ptr<media::PictureMailbox> mailbox_;
  std::shared_ptr<VideoView> view_;
  std::unique_ptr<QtStreamWindow> window_;
};

TEST_P(StreamWindowTest, PresentCoversThePrimaryMonitorAndDismissUnmaps) {
  EXPECT_EQ(looker_->window(window_->nativeId()).mapState, IsUnmapped);  // made, not shown
  presentAndWait();
  auto s = looker_->window(window_->nativeId());
  EXPECT_EQ(s.x, kMonitorX);
  EXPECT_EQ(s.y, 0);
  EXPECT_EQ(s.width, kWidth);
  EXPECT_EQ(s.height, kHeight);
  // The view's bounds start at its own origin, not at the monitor's place in the root window.
  EXPECT_TRUE(view_->bounds() == (PointRect{0, 0, kWidth, kHeight}));
  window_->dismiss();
  EXPECT_TRUE(runUntil([&] { return looker_->window(window_->nativeId()).mapState == IsUnmapped; }));
  EXPECT_FALSE(window_->presented());
  presentAndWait();  // and back
}

// 1440 wide at 16:9 is 810 high, which leaves (900 - 810) / 2 = 45 black rows above and below.
TEST_P(StreamWindowTest, ASixteenByNinePictureShowsBetweenBlackBandsInEightAndTenBit) {
  presentAndWait();
  for (auto format : {media::PixelFormat::i420, media::PixelFormat::i010}) {
    SCOPED_TRACE(media::pixelFormatName(format));
    // The second picture is 20 darker, beyond the tolerance of 6, so the wait below cannot be
    // satisfied by the first one still on the screen.
    const int variant = format == media::PixelFormat::i420 ? 0 : 1;
    mailbox_->offer(quadrantPicture(format, variant));
    const Rgb topLeft{kQuadrants[0].r - variant * 20, kQuadrants[0].g - variant * 20,
                      kQuadrants[0].b - variant * 20};
    ASSERT_TRUE(waitForPixel(360, 250, topLeft));
    const QImage shot = monitor();
    save(shot, std::string(GetParam().name) + "-" + media::pixelFormatName(format));
    // The outermost and innermost row of each band.
    for (int y : {0, 44, 855, 899}) {
      for (int x = 0; x < kWidth; x += 7) ASSERT_TRUE(black(shot.pixel(x, y))) << x << "," << y;
    }
    // The picture fills rows 45 to 854 edge to edge: 1440 x 810.
    for (int x = 0; x < kWidth; x += 7) {
      // The darkest channel in either variant is 20, so no picture colour reads as black.
      EXPECT_FALSE(black(shot.pixel(x, 45))) << x;
      EXPECT_FALSE(black(shot.pixel(x, 854))) << x;
    }
    for (int q = 0; q < 4; ++q) {
      const int x = q % 2 == 0 ? 360 : 1080;
      // Quadrant centres: a quarter and three quarters of 810 are 202.5 and 607.5, below the 45
      // rows of the band. Quadrant 2 is probed at (360, 652).
      const int y = q < 2 ? 45 + 202 : 45 + 607;
      const Rgb c{kQuadrants[q].r - variant * 20, kQuadrants[q].g - variant * 20,
                  kQuadrants[q].b - variant * 20};
      EXPECT_TRUE(near(shot.pixel(x, y), c)) << "quadrant " << q << ": " << std::hex << shot.pixel(x, y);
    }
  }
}

TEST_P(StreamWindowTest, ThePointerImageIsDrawnAtItsComputedPixel) {
  presentAndWait();
  mailbox_->offer(quadrantPicture(media::PixelFormat::i420));
  // A 32-point pointer from a sender 1920 points wide, shown in a picture 1440 wide: 24
  // pixels, hot spot (8, 8) at 6 pixels; at (0.25, 0.75) of the picture (0, 45, 1440, 810)
  // its top left lies at (360 - 6, 45 + 607.5 - 6).
  media::RgbaImage arrow{16, 16, {}};
  for (int i = 0; i < 16 * 16; ++i) arrow.pixels.insert(arrow.pixels.end(), {255, 0, 255, 255});
  auto bytes = media::encodePng(arrow);
  ASSERT_TRUE(bytes.ok());
  view_->setRemoteCursor(*bytes, 8, 8, 32, 32, 1920);
  view_->moveCursor(0.25, 0.75, true);
  const Rgb magenta{255, 0, 255};
  // The pointer's centre: half of its 24 pixels in from the top left at (354, 647).
  ASSERT_TRUE(waitForPixel(354 + 12, 647 + 12, magenta));
  const QImage shot = monitor();
  save(shot, std::string(GetParam().name) + "-pointer");
  // One pixel inside the square's corners, which covers columns 354 to 377 and rows 647 to 670.
  for (auto [x, y] : {std::pair{355, 648}, {376, 669}})
    EXPECT_TRUE(near(shot.pixel(x, y), magenta)) << x << "," << y;
  // Two pixels outside the same corners, which leaves room for rounding the half pixel in 646.5.
  for (auto [x, y] : {std::pair{352, 645}, {379, 672}})
    EXPECT_FALSE(near(shot.pixel(x, y), magenta)) << x << "," << y;
  // Hidden at the same place, so the pixel at its centre must show the lower left quadrant again.
  view_->moveCursor(0.25, 0.75, false);
  EXPECT_TRUE(
      runUntil([&] { return near(looker_->grab(kMonitorX + 366, 659, 1, 1).pixel(0, 0), kQuadrants[2]); }));
}

TEST_P(StreamWindowTest, APictureTakenOffTheScreenLeavesBlack) {
  presentAndWait();
  mailbox_->offer(quadrantPicture(media::PixelFormat::i420));
  ASSERT_TRUE(waitForPixel(360, 250, kQuadrants[0]));
  mailbox_->removeImage();  // the decoder's flush at a new stream
  EXPECT_TRUE(waitForPixel(360, 250, {0, 0, 0}));
  // The wait allows a tolerance; this asks for exact black, and in the opposite quadrant, so the
  // whole picture has to be gone.
  EXPECT_TRUE(black(monitor().pixel(1080, 650)));
  mailbox_->offer(quadrantPicture(media::PixelFormat::i420));  // the next stream's first picture
  EXPECT_TRUE(waitForPixel(360, 250, kQuadrants[0]));
}

TEST_P(StreamWindowTest, OnlyTheNewestOfPicturesOfferedMeanwhileIsDrawn) {
  presentAndWait();
  // Counted from here, so that draws made while presenting do not matter.
  const std::uint64_t before = window_->picturesDrawn();
  // No events are handled between the offers, so the window gets no turn to draw: the second and
  // third picture each replace one still waiting, which makes the two replacements expected below.
  for (int v = 0; v < 3; ++v) mailbox_->offer(quadrantPicture(media::PixelFormat::i420, v));
  const Rgb newest{kQuadrants[0].r - 40, kQuadrants[0].g - 40, kQuadrants[0].b - 40};
  ASSERT_TRUE(waitForPixel(360, 250, newest));
  runUntil([] { return false; }, 100ms);  // a second draw would come within a refresh
  EXPECT_EQ(window_->picturesDrawn(), before + 1);
  EXPECT_EQ(mailbox_->replaced(), 2u);
}

TEST_P(StreamWindowTest, TheStatusLineShowsInTheMiddleAndHides) {
  presentAndWait();
  view_->setStatus("Verbinde mit Anna …");
  // Counts bright pixels in a box of 300 x 30 around the monitor's centre. No picture has been
  // offered, so only the text can light them.
  auto lit = [&] {
    const QImage middle = looker_->grab(kMonitorX + kWidth / 2 - 150, kHeight / 2 - 15, 300, 30);
    int n = 0;
    for (int y = 0; y < middle.height(); ++y) {
      for (int x = 0; x < middle.width(); ++x) n += qRed(middle.pixel(x, y)) > 100 ? 1 : 0;
    }
    return n;
  };
  // More than 50 asks for real glyphs, not a stray pixel.
  ASSERT_TRUE(runUntil([&] { return lit() > 50; }));
  save(monitor(), std::string(GetParam().name) + "-status");
  view_->setStatus(std::nullopt);
  EXPECT_TRUE(runUntil([&] { return lit() == 0; }));
}

TEST_P(StreamWindowTest, ThePathIsLoggedOnce) {
  const std::string line = "Empfänger: Anzeige über " + window_->pathDescription();
  int count = 0;
  // The log belongs to World, so it also holds lines from windows that earlier tests made in this
  // process, and the count covers those too. The line is accepted with or without the program's
  // prefix.
  for (const auto& l : world->log->lines()) count += l == "Orvelline: " + line || l == line ? 1 : 0;
  EXPECT_EQ(count, 1) << line;
}

TEST(StreamWindowChoiceTest, OpenGLIsTakenOnAGpuAndTheBackingStoreOnASoftwareRasteriser) {
  if (!world || !world->skip.empty()) GTEST_SKIP() << (world ? world->skip : "no world");
  auto view = std::make_shared<VideoView>(std::make_shared<media::PictureMailbox>());
  QtStreamWindow window(view);
  // What is right depends on the machine, so the test probes OpenGL itself and compares the
  // window's default choice with the result: no OpenGL, a software rasteriser or a GPU. The
  // description must carry the probe's error or renderer text.
  auto gl = internal::GlRenderer::probe();
  if (!gl) {
    EXPECT_EQ(window.path(), PicturePath::backingStore);
    EXPECT_NE(window.pathDescription().find(gl.error().text), std::string::npos) << window.pathDescription();
  } else if (internal::GlRenderer::rendersInSoftware(*gl)) {
    EXPECT_EQ(window.path(), PicturePath::backingStore);
    EXPECT_EQ(window.pathDescription(),
              "den Zwischenspeicher des Fensters (OpenGL nur in Software: " + *gl + ")");
  } else {
    EXPECT_EQ(window.path(), PicturePath::openGL);
    EXPECT_EQ(window.pathDescription(), "OpenGL (" + *gl + ")");
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, StreamWindowTest,
                         testing::Values(PathCase{"opengl", PicturePath::openGL},
                                         PathCase{"backingstore", PicturePath::backingStore}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace orv::stream
