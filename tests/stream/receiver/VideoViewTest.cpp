#include "stream/receiver/VideoView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "stream/receiver/StreamWindow.h"
#include "support/TestSupport.h"

namespace orv::stream {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

void expectRect(const PointRect& r, double x, double y, double w, double h) {
  EXPECT_NEAR(r.x, x, 1e-9);
  EXPECT_NEAR(r.y, y, 1e-9);
  EXPECT_NEAR(r.width, w, 1e-9);
  EXPECT_NEAR(r.height, h, 1e-9);
}

TEST(VideoViewTest, VideoRectIsTheCentredAspectFit) {
  struct Case {
    const char* name;
    int streamW, streamH;
    double viewW, viewH;
    PointRect expect;
  } cases[] = {
      {"16:9 on a 16:10 panel: bands above and below", 1920, 1080, 1440, 900, {0, 45, 1440, 810}},
      {"equal aspect fills the view", 2880, 1800, 1440, 900, {0, 0, 1440, 900}},
      {"4:3 on 16:9: bands left and right", 1024, 768, 1920, 1080, {240, 0, 1440, 1080}},
      {"0x0 counts as 1:1", 0, 0, 1440, 900, {270, 0, 900, 900}},
      {"negative sides count as 1", -5, 100, 200, 100, {99.5, 0, 1, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VideoView view(nullptr);
    view.setBounds(c.viewW, c.viewH);
    view.setStreamSize(c.streamW, c.streamH);
    expectRect(view.videoRect(), c.expect.x, c.expect.y, c.expect.width, c.expect.height);
  }
  // Before the first stream configuration the aspect is 16:9; before a layout the view is empty.
  VideoView fresh(nullptr);
  expectRect(fresh.videoRect(), 0, 0, 0, 0);
  fresh.setBounds(1440, 900);
  expectRect(fresh.videoRect(), 0, 45, 1440, 810);
}

TEST(VideoViewTest, AspectFitOfDegenerateInputsIsEmptyAtTheCentre) {
  expectRect(aspectFit(16, 9, {10, 20, 0, 100}), 10, 70, 0, 0);
  expectRect(aspectFit(0, 9, {0, 0, 100, 100}), 50, 50, 0, 0);
  expectRect(aspectFit(kNaN, 9, {0, 0, 100, 100}), 50, 50, 0, 0);
  expectRect(aspectFit(16, 9, {100, 50, 160, 900}), 100, 455, 160, 90);
}

TEST(VideoViewTest, StatusLineShowsTextHidesOnNoneAndReportsEachChange) {
  VideoView view(nullptr);
  std::vector<VideoView::Change> changes;
  view.onChange = [&](VideoView::Change c) { changes.push_back(c); };
  EXPECT_FALSE(view.status().has_value());
  view.setStatus("Verbinde mit Anna …");
  EXPECT_EQ(view.status(), "Verbinde mit Anna …");
  view.setStatus(std::string());
  ASSERT_TRUE(view.status().has_value());  // an empty label is still shown
  EXPECT_EQ(*view.status(), "");
  view.setStatus(std::nullopt);
  EXPECT_FALSE(view.status().has_value());
  EXPECT_EQ(changes, std::vector<VideoView::Change>(3, VideoView::Change::status));
}

TEST(VideoViewTest, APositionThatIsNotFiniteIsIgnored) {
  VideoView view(nullptr);
  view.setBounds(1280, 720);
  view.moveCursor(0.25, 0.5, false);
  const PointRect before = view.pointerLayer().frame;
  for (auto [x, y] : {std::pair{kNaN, 0.5}, {0.5, kInf}, {-kInf, kNaN}}) {
    view.moveCursor(x, y, true);
    EXPECT_EQ(view.pointerLayer().frame, before);
    EXPECT_TRUE(view.pointerLayer().hidden);
  }
}

TEST(VideoViewTest, DegenerateBoundsLeaveThePointerLayerWhereItWas) {
  VideoView view(nullptr);
  view.setBounds(1280, 720);
  view.moveCursor(0.5, 0.5, false);
  const PointRect placed = view.pointerLayer().frame;
  expectRect(placed, 640, 360, 24, 24);  // the default size of 24 points, hot spot at its corner
  view.setBounds(1, 720);
  view.moveCursor(0.1, 0.1, false);
  EXPECT_EQ(view.pointerLayer().frame, placed);
  view.setBounds(1280, 720);
  expectRect(view.pointerLayer().frame, 128, 72, 24, 24);
}

TEST(VideoViewTest, ChooseScreenPrefersThePrimaryDisplayThenTheMainScreenThenTheFirst) {
  struct Case {
    const char* name;
    std::vector<ScreenCandidate> screens;
    platform::DisplayId primary;
    std::optional<std::size_t> expect;
  } cases[] = {
      {"the screen showing the primary display", {{7, true}, {9, false}, {9, false}}, 9, 1},
      {"no screen shows it: the main screen", {{7, false}, {8, true}}, 9, 1},
      {"no id and no main screen: the first", {{0, false}, {0, false}}, 9, 0},
      {"primary 0 never matches a screen without id", {{7, false}, {0, false}, {8, true}}, 0, 2},
      {"no screens", {}, 9, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chooseScreen(c.screens, c.primary), c.expect);
  }
}

TEST(VideoViewTest, APictureArrivingOnTheDecoderThreadWakesTheWindowOnTheMainQueueOnly) {
  test::ScopedMainQueue main;
  auto mailbox = std::make_shared<media::PictureMailbox>();
  int woken = 0;
  {
    VideoView view(mailbox);
    view.onChange = [&](VideoView::Change c) {
      EXPECT_EQ(c, VideoView::Change::picture);
      ++woken;
    };
    std::thread decoder([&] { mailbox->offer(media::makeFrame(4, 4, media::PixelFormat::i420)); });
    decoder.join();
    EXPECT_EQ(woken, 0);
    main->runPending();
    EXPECT_EQ(woken, 1);
    EXPECT_NE(mailbox->take(), nullptr);  // the view leaves the picture to its window

    // A wake-up posted just before the view goes finds nobody.
    mailbox->offer(media::makeFrame(4, 4, media::PixelFormat::i420));
  }
  main->runPending();
  EXPECT_EQ(woken, 1);
  // Once the view is gone the mailbox calls nobody.
  mailbox->take();
  mailbox->offer(media::makeFrame(4, 4, media::PixelFormat::i420));
  EXPECT_EQ(main->pendingTasks(), 0u);
}

}  // namespace
}  // namespace orv::stream
