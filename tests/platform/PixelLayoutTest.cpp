#include "platform/internal/PixelLayout.h"

#include <gtest/gtest.h>

namespace orv::platform::internal {
namespace {

TEST(PixelLayoutTest, RowOfMixedScalesNeitherOverlapsNorLeavesGaps) {
  // A 1920-point panel left of the main display, a HiDPI display of 1280 points at the
  // origin and a 1x display right of it.
  std::vector<PlacedDisplay> ds = {
      {{-1920, 0, 1920, 1080}, 1},
      {{0, 0, 1280, 720}, 2},
      {{1280, 0, 1920, 1080}, 1},
  };
  auto px = pixelLayout(ds);
  ASSERT_EQ(px.size(), 3u);
  EXPECT_EQ(px[0], (PixelRect{0, 0, 1920, 1080}));
  EXPECT_EQ(px[1], (PixelRect{1920, 0, 2560, 1440}));
  EXPECT_EQ(px[2], (PixelRect{4480, 0, 1920, 1080}));

  // And back: points relative to the main display (index 1).
  auto pt = pointLayout(px, {1, 2, 1}, 1);
  for (std::size_t i = 0; i < ds.size(); ++i) EXPECT_EQ(pt[i], ds[i].bounds) << i;
}

TEST(PixelLayoutTest, GapsAndVerticalNeighboursKeepTheirOrder) {
  std::vector<PlacedDisplay> ds = {
      {{0, 0, 100, 100}, 1},
      {{150, 0, 100, 50}, 2},   // 50-point gap, then HiDPI
      {{0, 100, 100, 100}, 1},  // below the first
  };
  auto px = pixelLayout(ds);
  EXPECT_EQ(px[0], (PixelRect{0, 0, 100, 100}));
  EXPECT_EQ(px[1], (PixelRect{150, 0, 200, 100}));
  // Points 0..50 carry the HiDPI display (100 pixels), 50..100 only the first: the row
  // below starts at pixel 150, clear of both.
  EXPECT_EQ(px[2], (PixelRect{0, 150, 100, 100}));
}

}  // namespace
}  // namespace orv::platform::internal
