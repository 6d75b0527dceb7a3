#include "stream/receiver/DrawPacer.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "base/ManualQueue.h"

namespace orv::stream {
namespace {

constexpr double kRefresh = 1.0 / 60;

class DrawPacerTest : public testing::Test {
 protected:
  base::ManualQueue queue_;
  std::vector<double> draws_;
  DrawPacer pacer_{queue_, queue_, kRefresh, [this] { draws_.push_back(queue_.now()); }};
};

TEST_F(DrawPacerTest, AChangeDrawsOnTheNextTurnAndChangesMeanwhileShareIt) {
  pacer_.request();
  pacer_.request();
  EXPECT_TRUE(draws_.empty());  // never inside the caller's call
  EXPECT_TRUE(pacer_.due());
  queue_.runPending();
  ASSERT_EQ(draws_.size(), 1u);
  EXPECT_EQ(draws_[0], 0);
  EXPECT_FALSE(pacer_.due());
}

TEST_F(DrawPacerTest, AtMostOneDrawPerRefreshHoweverManyChangesArrive) {
  pacer_.request();
  queue_.runPending();
  for (int i = 0; i < 10; ++i) {  // a burst 1 ms apart, right after a draw
    queue_.advance(0.001);
    pacer_.request();
  }
  queue_.advance(0.05);
  ASSERT_EQ(draws_.size(), 2u);
  EXPECT_NEAR(draws_[1], kRefresh, 1e-9);  // one refresh after the first, not 1 ms after the burst
}

TEST_F(DrawPacerTest, AChangeAfterAQuietRefreshDrawsAtOnce) {
  pacer_.request();
  queue_.runPending();
  queue_.advance(0.02);
  pacer_.request();
  queue_.runPending();
  ASSERT_EQ(draws_.size(), 2u);
  EXPECT_NEAR(draws_[1], 0.02, 1e-9);
}

TEST_F(DrawPacerTest, AChangeMadeByTheDrawItselfIsDrawnOneRefreshLater) {
  base::ManualQueue queue;
  std::vector<double> draws;
  DrawPacer* self = nullptr;
  DrawPacer pacer(queue, queue, kRefresh, [&] {
    draws.push_back(queue.now());
    if (draws.size() == 1) self->request();
  });
  self = &pacer;
  pacer.request();
  queue.advance(0.1);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_NEAR(draws[1], kRefresh, 1e-9);
}

TEST_F(DrawPacerTest, PicturesAtTheScreensRateStayPromptAfterOneCameLate) {
  // Counted from the last draw, one late picture would push every later draw back by its
  // lateness; refresh slots keep each picture drawn when it comes.
  base::ManualQueue queue;
  std::vector<double> draws;
  DrawPacer pacer(queue, queue, 0.25, [&] { draws.push_back(queue.now()); });
  const double arrivals[] = {0, 0.3125, 0.5, 0.75, 1.0};
  for (double at : arrivals) {
    queue.advance(at - queue.now());
    pacer.request();
    queue.runPending();
  }
  EXPECT_EQ(draws, std::vector<double>(std::begin(arrivals), std::end(arrivals)));
}

TEST_F(DrawPacerTest, WithoutALimitEveryTurnMayDraw) {
  pacer_.setInterval(0);
  for (int i = 0; i < 3; ++i) {
    pacer_.request();
    queue_.runPending();
  }
  EXPECT_EQ(draws_.size(), 3u);
  pacer_.setInterval(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(pacer_.interval(), 0);
}

}  // namespace
}  // namespace orv::stream
