// The cached display list and the mapping between framebuffer pixels and global points.

#include "platform/DisplaySnapshot.h"

#include <gtest/gtest.h>

#include "platform/sim/SimDisplaySystem.h"

namespace orv::platform {
namespace {

DisplayInfo placed(DisplayId id, PointRect points, PixelRect pixels, DisplayId mirrors = 0) {
  DisplayInfo d;
  d.id = id;
  d.bounds = points;
  d.pixelBounds = pixels;
  d.mirrors = mirrors;
  return d;
}

TEST(DisplaySnapshotTest, PixelsAndPointsMapByTheDisplayThatHoldsThem) {
  // A panel at scale 2 left of the main display, which lies at (0, 0) in points but at
  // (3024, 0) in the framebuffer; a mirror of the main display on top of it.
  const std::vector<DisplayInfo> displays = {
      placed(1, {-1512, 0, 1512, 982}, {0, 0, 3024, 1964}),
      placed(2, {0, 0, 1920, 1080}, {3024, 0, 1920, 1080}),
      placed(3, {0, 0, 1920, 1080}, {3024, 0, 1920, 1080}, 2),
  };
  struct Case {
    const char* name;
    Point pixel;
    Point point;
  };
  const Case cases[] = {
      {"the main display's corner", {3024, 0}, {0, 0}},
      {"on the main display", {3024 + 960, 540}, {960, 540}},
      {"on the HiDPI panel: half", {1512, 982}, {-756, 491}},
      {"the panel's corner", {0, 0}, {-1512, 0}},
      {"just below the main display: by the nearest", {3024 + 100, 1100}, {100, 1100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pointOfPixel(displays, c.pixel.x, c.pixel.y), c.point);
    EXPECT_EQ(pixelOfPoint(displays, c.point), c.pixel);
  }
  EXPECT_EQ(pointOfPixel({}, 0, 0), std::nullopt);
  EXPECT_EQ(pixelOfPoint({}, Point{}), std::nullopt);
  // A mirror alone still maps.
  EXPECT_EQ(pixelOfPoint({displays[2]}, Point{10, 10}), (Point{3034, 10}));
}

TEST(DisplaySnapshotTest, TheListIsReadAgainOnlyAfterAChange) {
  auto system = std::make_shared<sim::SimDisplaySystem>();
  DisplaySnapshot snapshot(system);
  ASSERT_EQ(snapshot.displays().size(), 1u);
  const DisplayId added = system->addPanel(sim::SimDisplaySystem::externalMonitor(1920, 1080));
  ASSERT_TRUE(snapshot.display(added));
  EXPECT_EQ(snapshot.display(added)->bounds.width, 1920);
  system->removePanel(added);
  EXPECT_FALSE(snapshot.display(added));
}

}  // namespace
}  // namespace orv::platform
