/*
 * Feeds scripted presses to a click counter and checks the running count that press() returns and
 * release() repeats.
 */
#include "platform/linux/internal/ClickCounter.h"

#include <gtest/gtest.h>

namespace orv::platform::linux_::internal {
namespace {

TEST(ClickCounterTest, PressesOfOneButtonSoonAndNearCountUp) {
  struct Press {
    unsigned int button;
    double at, x, y;
    std::int64_t expect;
  };
  // Times count from the previous press, not the first: the triple click's third press comes at
  // 0.6 and still counts, while a gap of 0.51 starts again.
  struct Case {
    const char* name;
    std::vector<Press> presses;
  } cases[] = {
      {"single, double, triple", {{1, 0, 10, 10, 1}, {1, 0.3, 10, 10, 2}, {1, 0.6, 12, 9, 3}}},
      {"too late starts again", {{1, 0, 10, 10, 1}, {1, 0.51, 10, 10, 1}}},
      {"moved too far starts again", {{1, 0, 10, 10, 1}, {1, 0.1, 15, 10, 1}}},
      {"another button starts again", {{1, 0, 10, 10, 1}, {3, 0.1, 10, 10, 1}, {3, 0.2, 10, 10, 2}}},
      {"a clock that went back starts again", {{1, 5, 10, 10, 1}, {1, 4.9, 10, 10, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new counter per case, so no count carries over.
    ClickCounter counter;
    for (const auto& p : c.presses) {
      EXPECT_EQ(counter.press(p.button, p.at, p.x, p.y), p.expect);
      EXPECT_EQ(counter.release(p.button), p.expect);
    }
  }
}

}  // namespace
}  // namespace orv::platform::linux_::internal
