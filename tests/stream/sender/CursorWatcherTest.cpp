// The pointer watcher on a sim pointer and a sim display system: a built-in panel of
// 1512 x 982 points at scale 2 at (0, 0) and a virtual display of 1920 x 1080 at scale 1
// right of it, at (1512, 0). Polls run on the manual main queue.

#include "stream/sender/CursorWatcher.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "media/Png.h"
#include "platform/sim/SimDisplaySystem.h"
#include "platform/sim/SimPointer.h"
#include "stream/sender/SimVirtualDisplay.h"
#include "support/TestSupport.h"

namespace orv::stream {
namespace {

using model::Control;
using model::control::Cursor;
using model::control::CursorPos;
using platform::Point;

constexpr double kLeft = 1512, kWidth = 1920, kHeight = 1080;  // the virtual display

platform::PointerImage arrow(int w, int h, int hotX, int hotY, std::uint8_t shade = 0x20) {
  platform::PointerImage p;
  p.image.width = w;
  p.image.height = h;
  p.image.pixels.resize(static_cast<std::size_t>(w * h * 4));
  for (std::size_t i = 0; i < p.image.pixels.size(); i += 4) {
    p.image.pixels[i] = shade;
    p.image.pixels[i + 1] = static_cast<std::uint8_t>(i);
    p.image.pixels[i + 2] = 0xFF;
    p.image.pixels[i + 3] = (i / 4) % 3 == 0 ? 0 : 0xFF;
  }
  p.hotX = hotX;
  p.hotY = hotY;
  return p;
}

// The message carries the image as PNG, with the given measures in points.
void expectImage(const Cursor& got, const platform::PointerImage& sent, Cursor measures) {
  measures.png = got.png;
  EXPECT_EQ(got, measures);
  auto decoded = media::decodePng(got.png);
  ASSERT_TRUE(decoded.ok()) << decoded.error().text;
  EXPECT_EQ(*decoded, sent.image) << "the picture keeps its pixels";
}

class CursorWatcherTest : public testing::Test {
 protected:
  void SetUp() override {
    virtual_ = test::simVirtualDisplay(*displays_, 1920, 1080);
    ASSERT_TRUE(virtual_);
    ASSERT_EQ(displays_->display(virtual_->id())->bounds, (platform::PointRect{kLeft, 0, kWidth, kHeight}));
    watcher_.setDisplay(virtual_->id(), kWidth);
    watcher_.onChange = [this](const Control& c) { sent_.push_back(c); };
  }

  // Moves the pointer to a fraction of the virtual display.
  void moveTo(double fx, double fy) { pointer_->moveTo(Point{kLeft + fx * kWidth, fy * kHeight}); }
  void polls(int n) { queue_->advance(n * CursorWatcher::kPollInterval + 1e-9); }

  std::vector<CursorPos> positions() {
    std::vector<CursorPos> out;
    for (const auto& c : sent_) {
      if (auto* p = std::get_if<CursorPos>(&c)) out.push_back(*p);
    }
    return out;
  }
  std::vector<Cursor> images() {
    std::vector<Cursor> out;
    for (const auto& c : sent_) {
      if (auto* p = std::get_if<Cursor>(&c)) out.push_back(*p);
    }
    return out;
  }
  long traced(const std::string& call) {
    auto lines = pointer_->trace.lines();
    return std::count(lines.begin(), lines.end(), call);
  }

  orv::test::ScopedMainQueue queue_;
  std::shared_ptr<platform::sim::SimDisplaySystem> displays_ =
      std::make_shared<platform::sim::SimDisplaySystem>();
  std::shared_ptr<platform::sim::SimPointer> pointer_ = std::make_shared<platform::sim::SimPointer>();
  std::unique_ptr<platform::VirtualDisplayHandle> virtual_;
  CursorWatcher watcher_{*queue_, pointer_, displays_};
  std::vector<Control> sent_;
};

TEST_F(CursorWatcherTest, AStillPointerIsReportedOnceAndCostsNoImageRead) {
  pointer_->show(arrow(16, 16, 3, 2));
  moveTo(0.5, 0.25);
  watcher_.start();
  polls(120);
  EXPECT_EQ(positions(), (std::vector<CursorPos>{{0.5, 0.25, true}}));
  EXPECT_EQ(images().size(), 1u);
  EXPECT_EQ(pointer_->imageReads(), 1);
  // 121 polls (one at start): the serial is looked at every fourth one, and on the first.
  EXPECT_EQ(traced("location"), 121);
  EXPECT_EQ(traced("imageSerial"), 1 + 30);
}

TEST_F(CursorWatcherTest, PositionsFollowTheDisplayWithTheEdgeTolerance) {
  struct Step {
    const char* name;
    Point at;                       // global points
    std::optional<CursorPos> sent;  // what the poll after the move sends
  };
  const Step steps[] = {
      {"start off the display: nothing (it was not visible before)", {100, 100}, std::nullopt},
      {"onto the display", {kLeft + 480, 270}, CursorPos{0.25, 0.25, true}},
      {"a move of less than 0.00005", {kLeft + 480 + 0.09, 270}, std::nullopt},
      {"a move of more than 0.00005", {kLeft + 480 + 0.2, 270}, CursorPos{(480 + 0.2) / kWidth, 0.25, true}},
      {"onto the right edge: still visible, x = 1", {kLeft + kWidth, 540}, CursorPos{1.0, 0.5, true}},
      {"within half a point beyond it",
       {kLeft + kWidth + 0.4, 540},
       CursorPos{(kWidth + 0.4) / kWidth, 0.5, true}},
      {"half a point beyond: gone",
       {kLeft + kWidth + 0.5, 540},
       CursorPos{(kWidth + 0.5) / kWidth, 0.5, false}},
      {"moving outside: nothing", {kLeft + kWidth + 300, 900}, std::nullopt},
      {"onto the panel: nothing", {200, 300}, std::nullopt},
      {"back within half a point of the left edge", {kLeft - 0.5, 0}, CursorPos{-0.5 / kWidth, 0, true}},
      {"below the bottom edge by half a point: gone",
       {kLeft + 10, kHeight + 0.5},
       CursorPos{10 / kWidth, (kHeight + 0.5) / kHeight, false}},
  };
  watcher_.start();
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    sent_.clear();
    pointer_->moveTo(s.at);
    polls(1);
    auto got = positions();
    if (!s.sent) {
      EXPECT_TRUE(got.empty()) << got.front().x << "," << got.front().y << " " << got.front().visible;
    } else {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_DOUBLE_EQ(got[0].x, s.sent->x);
      EXPECT_DOUBLE_EQ(got[0].y, s.sent->y);
      EXPECT_EQ(got[0].visible, s.sent->visible);
    }
  }
}

TEST_F(CursorWatcherTest, NoPositionWithoutADisplayOrAReadablePointer) {
  moveTo(0.5, 0.5);
  CursorWatcher unset(*queue_, pointer_, displays_);
  std::vector<Control> got;
  unset.onChange = [&](const Control& c) { got.push_back(c); };
  unset.start();
  polls(4);
  EXPECT_TRUE(got.empty());

  pointer_->moveTo(std::nullopt);
  watcher_.start();
  polls(4);
  EXPECT_TRUE(positions().empty());
  moveTo(0.5, 0.5);
  polls(1);
  EXPECT_EQ(positions(), (std::vector<CursorPos>{{0.5, 0.5, true}}));
}

TEST_F(CursorWatcherTest, TheImageGoesOutAsPngWhenItChanges) {
  moveTo(0.5, 0.5);
  watcher_.start();
  polls(8);
  EXPECT_TRUE(images().empty()) << "no image yet";

  const auto first = arrow(24, 32, 5, 7);
  pointer_->show(first);
  polls(1);  // until one went out, every poll looks
  auto got = images();
  ASSERT_EQ(got.size(), 1u);
  expectImage(got[0], first, {{}, 5, 7, 24, 32, kWidth});

  // Now every fourth poll: a change is seen within four, and sent once.
  sent_.clear();
  pointer_->show(arrow(24, 32, 5, 7, 0x99));
  polls(4);
  EXPECT_EQ(images().size(), 1u);
  polls(20);
  EXPECT_EQ(images().size(), 1u);

  // The same picture under a new serial is read and fingerprinted, not sent.
  sent_.clear();
  const int reads = pointer_->imageReads();
  pointer_->show(arrow(24, 32, 5, 7, 0x99));
  polls(8);
  EXPECT_EQ(pointer_->imageReads(), reads + 1);
  EXPECT_TRUE(images().empty());
  // A new hot spot alone is a new image.
  pointer_->show(arrow(24, 32, 6, 7, 0x99));
  polls(4);
  EXPECT_EQ(images().size(), 1u);
}

TEST_F(CursorWatcherTest, OnAHiDpiDisplayTheImageIsMeasuredInPoints) {
  // The built-in panel: 1512 points on 3024 pixels.
  const auto panel = displays_->onlineDisplays().front();
  ASSERT_EQ(panel.pixelBounds.width, 2 * panel.bounds.width);
  watcher_.setDisplay(panel.id, panel.bounds.width);
  pointer_->moveTo(Point{756, 491});
  const auto sent = arrow(64, 48, 9, 5);
  pointer_->show(sent);
  watcher_.start();
  auto got = images();
  ASSERT_EQ(got.size(), 1u);
  expectImage(got[0], sent, {{}, 4.5, 2.5, 32, 24, 1512});
  EXPECT_EQ(positions(), (std::vector<CursorPos>{{0.5, 0.5, true}}));
}

TEST_F(CursorWatcherTest, ResendRepeatsTheImageAndAVisiblePosition) {
  pointer_->show(arrow(16, 16, 1, 1));
  moveTo(0.75, 0.5);
  watcher_.start();
  polls(10);
  sent_.clear();
  watcher_.resend();
  EXPECT_EQ(positions(), (std::vector<CursorPos>{{0.75, 0.5, true}}));
  EXPECT_EQ(images().size(), 1u);

  // Off the display and already reported so: only the image again.
  pointer_->moveTo(Point{10, 10});
  polls(1);
  sent_.clear();
  watcher_.resend();
  EXPECT_TRUE(positions().empty());
  EXPECT_EQ(images().size(), 1u);
}

TEST_F(CursorWatcherTest, StopEndsThePollsAndStartBeginsAgain) {
  moveTo(0.5, 0.5);
  watcher_.start();
  watcher_.start();  // a second start replaces the poll, it does not add one
  polls(60);
  EXPECT_EQ(traced("location"), 62);
  watcher_.stop();
  EXPECT_EQ(queue_->pendingTimers(), 0u);
  sent_.clear();
  moveTo(0.1, 0.1);
  polls(60);
  EXPECT_TRUE(sent_.empty());
  watcher_.start();
  EXPECT_EQ(positions(), (std::vector<CursorPos>{{0.1, 0.1, true}}));
}

}  // namespace
}  // namespace orv::stream
