/*
 * Checks where the receiver's view puts the picture and the remote pointer, and when it tells its
 * window to redraw. The stream size is fitted into the bounds, and the pointer is placed inside
 * the resulting rectangle from a position given as fractions of the picture. Image, size, hot spot
 * and position arrive in separate calls, so the view keeps the last usable values and must survive
 * odd ones. Pictures come in through a mailbox on another thread, and their wake-ups run on the
 * main queue.
 */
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

// Fractions such as 0.1 have no exact binary form, so sides are compared with a tiny tolerance.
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
    // The largest rectangle of the stream's shape inside the view, with the space left over split
    // evenly between both sides.
    PointRect expect;
  } cases[] = {
      {"16:9 on a 16:10 panel: bands above and below", 1920, 1080, 1440, 900, {0, 45, 1440, 810}},
      {"equal aspect fills the view", 2880, 1800, 1440, 900, {0, 0, 1440, 900}},
      {"4:3 on 16:9: bands left and right", 1024, 768, 1920, 1080, {240, 0, 1440, 1080}},
      {"0x0 counts as 1:1", 0, 0, 1440, 900, {270, 0, 900, 900}},
      {"negative sides count as 1", -5, 100, 200, 100, {99.5, 0, 1, 100}},
  };
  // In the first case the full width of 1440 gives a height of 1440 * 1080 / 1920 = 810, and (900
  // - 810) / 2 = 45 is the band. The -5 x 100 stream counts as 1 x 100, so it is one point wide at
  // (200 - 1) / 2 = 99.5.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The layout needs no mailbox, so null is allowed here.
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
  // A box without width gives an empty rectangle at its centre: x = 10 + 0 / 2, y = 20 + 100 / 2 =
  // 70.
  expectRect(aspectFit(16, 9, {10, 20, 0, 100}), 10, 70, 0, 0);
  expectRect(aspectFit(0, 9, {0, 0, 100, 100}), 50, 50, 0, 0);
  expectRect(aspectFit(kNaN, 9, {0, 0, 100, 100}), 50, 50, 0, 0);
  // The origin of the box is kept: 160 wide gives 90 high, and y = 50 + (900 - 90) / 2 = 455.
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
  // One report for each of the three setStatus calls, with the empty text counted as a change of
  // its own.
  EXPECT_EQ(changes, std::vector<VideoView::Change>(3, VideoView::Change::status));
}

TEST(VideoViewTest, APositionThatIsNotFiniteIsIgnored) {
  VideoView view(nullptr);
  view.setBounds(1280, 720);
  // Gives the layer a known frame for the comparisons below.
  view.moveCursor(0.25, 0.5, false);
  const PointRect before = view.pointerLayer().frame;
  // One bad coordinate is enough to drop the whole move; the good one isn't applied alone.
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
  // The layer stays put, but the position is remembered: once the bounds are usable again, 0.1 of
  // 1280 x 720 puts the pointer at (128, 72) without another move.
  view.moveCursor(0.1, 0.1, false);
  EXPECT_EQ(view.pointerLayer().frame, placed);
  view.setBounds(1280, 720);
  expectRect(view.pointerLayer().frame, 128, 72, 24, 24);
}

// A real PNG in one flat value. Tests tell images apart by their width, so the fill doesn't matter
// to them.
base::Bytes png(int w, int h, std::uint8_t fill = 0x80) {
  media::RgbaImage image{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h * 4), fill)};
  auto bytes = media::encodePng(image);
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? *bytes : base::Bytes{};
}

// A 16:10 panel showing a 16:9 stream: the picture is (0, 45, 1440, 810).
class PointerTest : public testing::Test {
 protected:
  void SetUp() override {
    view_.setBounds(1440, 900);
    view_.setStreamSize(1920, 1080);
  }
  const VideoView::PointerLayer& layer() const { return view_.pointerLayer(); }
  VideoView view_{nullptr};
};

TEST_F(PointerTest, ThePointerFrameFollowsScaleHotSpotAndPicture) {
  struct Case {
    const char* name;
    // Size and hot spot are in the sender's points, and displayWidth is the width of its screen in
    // the same unit. The ratio of picture width to displayWidth scales them.
    double width, height, hotX, hotY, displayWidth;
    double x, y;  // position as fractions of the picture
    PointRect expect;
  } cases[] = {
      {"a sender twice as wide as the picture halves the pointer",
       32,
       32,
       0,
       0,
       2880,
       0.5,
       0.5,
       {720, 450, 16, 16}},
      {"the hot spot moves the image by its scaled offset", 32, 32, 8, 4, 2880, 0.5, 0.5, {716, 448, 16, 16}},
      {"at y = 0 the pointer sits at the picture's top edge", 24, 24, 0, 0, 1440, 0, 0, {0, 45, 24, 24}},
      {"at the bottom right", 24, 24, 0, 0, 1440, 1, 1, {1440, 855, 24, 24}},
      {"a sender width above 8x scale keeps the point size", 20, 30, 0, 0, 100, 0.5, 0.5, {720, 450, 20, 30}},
      {"an unknown sender width keeps the point size", 20, 30, 0, 0, 0, 0.5, 0.5, {720, 450, 20, 30}},
      {"a sender width that is not finite counts as unknown",
       20,
       30,
       0,
       0,
       kInf,
       0.5,
       0.5,
       {720, 450, 20, 30}},
  };
  const auto image = png(4, 4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    view_.setRemoteCursor(image, c.hotX, c.hotY, c.width, c.height, c.displayWidth);
    view_.moveCursor(c.x, c.y, true);
    // With a sender width of 2880 the scale is 1440 / 2880 = 0.5: 32 becomes 16, and the hot spot
    // (8, 4) moves the image by (4, 2) from (720, 450) to (716, 448). A width of 100 would give
    // 14.4, above the limit of 8, so the size stays as sent.
    expectRect(layer().frame, c.expect.x, c.expect.y, c.expect.width, c.expect.height);
    EXPECT_FALSE(layer().hidden);
  }
}

TEST_F(PointerTest, HiddenUntilAVisibleMoveAfterAnImage) {
  EXPECT_TRUE(layer().hidden);
  view_.moveCursor(0.5, 0.5, true);
  EXPECT_TRUE(layer().hidden) << "no image yet";
  view_.setRemoteCursor(png(4, 4), 0, 0, 24, 24, 1440);
  // An image alone isn't enough: the pointer appears only when the latest move says it is visible.
  view_.moveCursor(0.5, 0.5, false);
  EXPECT_TRUE(layer().hidden);
  view_.moveCursor(0.5, 0.5, true);
  EXPECT_FALSE(layer().hidden);
  ASSERT_TRUE(layer().image);
  EXPECT_EQ(layer().image->width, 4);
}

TEST_F(PointerTest, AnImageOutsideTheSizeLimitsReplacesThePictureButKeepsSizeAndHotSpot) {
  view_.setRemoteCursor(png(4, 4, 0x10), 2, 2, 32, 32, 1440);
  view_.moveCursor(0.5, 0.5, true);
  // At scale 1 this is the 32 x 32 frame with its corner at (718, 448), two points up and left of
  // the middle.
  const PointRect before = layer().frame;
  // Too wide, too high, zero and not a number. One bad side is enough, and 512 itself is already
  // outside.
  for (auto [w, h] : {std::pair{600.0, 24.0}, {24.0, 512.0}, {0.0, 24.0}, {kNaN, 24.0}}) {
    view_.setRemoteCursor(png(8, 8, 0x20), 0, 0, w, h, 1440);
    EXPECT_EQ(layer().image->width, 4) << "the new image waits for the next update";
  }
  view_.setRemoteCursor(png(8, 8, 0x20), kNaN, 0, 24, 24, 1440);  // a hot spot that is not finite
  view_.moveCursor(0.5, 0.5, true);
  // The new image is in use, but its size of 24 and its other hot spot are not: measures are taken
  // together or not at all.
  EXPECT_EQ(layer().frame, before);
  EXPECT_EQ(layer().image->width, 8);
}

TEST_F(PointerTest, UndecodableAndOversizedImagesChangeNothing) {
  view_.setRemoteCursor(png(4, 4), 1, 1, 32, 32, 1440);
  view_.moveCursor(0.25, 0.25, true);
  const auto image = layer().image;
  const PointRect frame = layer().frame;
  base::Bytes truncated = png(16, 16);
  truncated.resize(truncated.size() / 2);
  const base::Bytes cases[] = {
      {},                                       // empty
      {0x89, 'P', 'N', 'G', 1, 2, 3},           // not a PNG
      truncated,                                // cut short
      png(media::kMaxPointerImageSide + 1, 1),  // declares more than the limit across
      png(1, media::kMaxPointerImageSide + 1),  // and down
  };
  for (const auto& bytes : cases) {
    // Size, hot spot and sender width all differ from the earlier call. If they were taken without
    // the image, the frame would grow to 128 x 128, as 1440 / 720 doubles the 64 points.
    view_.setRemoteCursor(bytes, 0, 0, 64, 64, 720);
    view_.moveCursor(0.25, 0.25, true);
    EXPECT_EQ(layer().image, image);
    EXPECT_EQ(layer().frame, frame);
  }
  // The limit itself is allowed.
  view_.setRemoteCursor(png(media::kMaxPointerImageSide, 1), 0, 0, 24, 24, 1440);
  // With valid measures the new image is there without a further move.
  EXPECT_EQ(layer().image->width, media::kMaxPointerImageSide);
}

TEST(VideoViewTest, ChooseScreenPrefersThePrimaryDisplayThenTheMainScreenThenTheFirst) {
  struct Case {
    const char* name;
    std::vector<ScreenCandidate> screens;
    platform::DisplayId primary;
    // An index into screens, empty only when there are none. In the first case two screens carry
    // id 9 and the earlier one wins, ahead of the main screen at index 0.
    std::optional<std::size_t> expect;
  } cases[] = {
      {"the screen showing the primary display", {{7, true}, {9, false}, {9, false}}, 9, 1},
      {"no screen shows it: the main screen", {{7, false}, {8, true}}, 9, 1},
      {"no id and no main screen: the first", {{0, false}, {0, false}}, 9, 0},
      {"primary 0 never matches a screen without id", {{7, false}, {0, false}, {8, true}}, 0, 2},
      {"no screens", {}, 9, std::nullopt},
  };
  // An id of 0 means the screen has none, so with primary 0 the entry at index 1 is passed over
  // and the main screen at index 2 is chosen.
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
    // The offer is made on another thread, as a decoder would. It may only post a task; calling
    // onChange there would touch the window off the main thread.
    std::thread decoder([&] { mailbox->offer(media::makeFrame(4, 4, media::PixelFormat::i420)); });
    decoder.join();
    // The thread has ended and still nobody was called, since the main queue hasn't run yet.
    EXPECT_EQ(woken, 0);
    main->runPending();
    EXPECT_EQ(woken, 1);
    EXPECT_NE(mailbox->take(), nullptr);  // the view leaves the picture to its window

    // A wake-up posted just before the view goes finds nobody.
    mailbox->offer(media::makeFrame(4, 4, media::PixelFormat::i420));
  }
  // The task from the second offer is still queued while the view is already destroyed. Running it
  // must not reach the old view or its callback.
  main->runPending();
  EXPECT_EQ(woken, 1);
  // Once the view is gone the mailbox calls nobody.
  mailbox->take();
  mailbox->offer(media::makeFrame(4, 4, media::PixelFormat::i420));
  // The destroyed view has also detached from the mailbox, so an offer no longer posts a task.
  EXPECT_EQ(main->pendingTasks(), 0u);
}

}  // namespace
}  // namespace orv::stream
