/*
 * Runs whole layouts through pushAside and compares the bounds afterwards, index by index. A
 * display that was neither placed nor mirrors another gives way when it overlaps, moving to the
 * right edge of the others and keeping its y.
 */
#include "platform/internal/PushAside.h"

#include <gtest/gtest.h>

namespace orv::platform::internal {
namespace {

TEST(PushAsideTest, DisplaysNotPlacedThatOverlapGoRightOfAllAtTheirHeight) {
  struct Case {
    const char* name;
    std::vector<LaidOut> displays;
    std::vector<PointRect> after;
  };
  // The first flag means placed, the second mirroring. In the first case the right edge is 300 +
  // 50 = 350, so the overlapping display lands there. A display's own old position does not count:
  // the one at 250 to 350 goes to 300, where its neighbour ends.
  const std::vector<Case> cases = {
      {"overlapping a placed one",
       {{{0, 0, 100, 100}, true, false}, {{50, 0, 100, 100}, false, false}, {{300, 0, 50, 50}, false, false}},
       {{0, 0, 100, 100}, {350, 0, 100, 100}, {300, 0, 50, 50}}},
      {"touching edges do not overlap",
       {{{0, 0, 100, 100}, true, false},
        {{100, 0, 100, 100}, false, false},
        {{0, 100, 100, 100}, false, false}},
       {{0, 0, 100, 100}, {100, 0, 100, 100}, {0, 100, 100, 100}}},
      {"mirroring displays take no part",
       {{{0, 0, 100, 100}, true, false}, {{0, 0, 200, 200}, false, true}, {{150, 0, 50, 50}, false, false}},
       {{0, 0, 100, 100}, {0, 0, 200, 200}, {150, 0, 50, 50}}},
      {"two pushed, one after the other",
       {{{0, 0, 300, 100}, true, false},
        {{0, 50, 100, 100}, false, false},
        {{200, 20, 100, 100}, false, false}},
       {{0, 0, 300, 100}, {300, 50, 100, 100}, {400, 20, 100, 100}}},
      {"overlapping one that stays",
       {{{0, 0, 100, 100}, true, false},
        {{200, 0, 100, 100}, false, false},
        {{250, 0, 100, 100}, false, false}},
       {{0, 0, 100, 100}, {200, 0, 100, 100}, {300, 0, 100, 100}}},
      {"placed ones stay even on each other",
       {{{0, 0, 100, 100}, true, false}, {{50, 0, 100, 100}, true, false}},
       {{0, 0, 100, 100}, {50, 0, 100, 100}}},
  };
  // Taken by value because pushAside rewrites the bounds in place and the table is const.
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    pushAside(c.displays);
    ASSERT_EQ(c.displays.size(), c.after.size());
    for (std::size_t i = 0; i < c.after.size(); ++i) EXPECT_EQ(c.displays[i].bounds, c.after[i]) << i;
  }
}

}  // namespace
}  // namespace orv::platform::internal
