/*
 * Feeds a table of targets and CRTC sets to pointerReaches. A target is reached when the CRTCs
 * together cover all of it, and also when they do not form one connected area or there are none.
 * Sharing an edge or just a corner is enough to be connected.
 */
#include "platform/linux/internal/PointerReach.h"

#include <gtest/gtest.h>

namespace orv::platform::linux_::internal {
namespace {

TEST(PointerReachTest, ThePointerReachesWhatTheCrtcsCoverOrWhereTheyLieApart) {
  const PixelRect screen{0, 0, 1920, 1080};
  struct Case {
    const char* name;
    PixelRect target;
    std::vector<PixelRect> crtcs;
    bool reaches;
  };
  // Covered by two: the target spans x 1000 to 2000, the screen supplies it up to 1920 and the
  // second CRTC from there on. Strip: the second CRTC starts at y 600, below the target's end at
  // 500.
  const Case cases[] = {
      {"right of the only CRTC", {1920, 0, 1280, 720}, {screen}, false},
      {"mirrored: inside it", {0, 0, 1280, 720}, {screen}, true},
      {"a larger display mirrored: partly outside", {0, 0, 2560, 1440}, {screen}, false},
      {"its own CRTC beside the screen", {1920, 0, 1280, 720}, {screen, {1920, 0, 1280, 720}}, true},
      {"covered by two CRTCs together", {1000, 0, 1000, 500}, {screen, {1920, 0, 100, 1080}}, true},
      {"a strip left uncovered", {1000, 0, 1100, 500}, {screen, {1920, 600, 200, 480}}, false},
      {"a gap between the CRTCs: apart", {1000, 0, 1100, 500}, {screen, {1930, 0, 200, 1080}}, true},
      {"touching CRTCs leave a corner out", {1920, 1000, 100, 100}, {screen, {1920, 0, 100, 1080}}, false},
      {"CRTCs apart: the pointer floats", {1920, 0, 1280, 720}, {screen, {4000, 0, 100, 100}}, true},
      {"CRTCs meeting at a corner are not apart",
       {1930, 1080, 10, 10},
       {screen, {1920, 1080, 10, 10}},
       false},
      {"no CRTC at all", {1920, 0, 1280, 720}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pointerReaches(c.target, c.crtcs), c.reaches);
  }
}

}  // namespace
}  // namespace orv::platform::linux_::internal
