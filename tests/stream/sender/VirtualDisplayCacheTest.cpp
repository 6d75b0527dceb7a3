/*
 * Checks the cache that keeps a virtual display online for a while after use, so that it can be
 * handed out again. A parked display leaves the cache when take() returns it, when its timer runs
 * out, when newer ones push it out or when destroyParked() clears the cache. The cache is reached
 * through static calls, so its content and hold condition are shared between the steps of a test.
 * The tests move time by hand through queue_.
 */
#include "stream/sender/VirtualDisplayCache.h"

#include <gtest/gtest.h>

#include "VirtualDisplayFixture.h"

namespace orv::stream::test {
namespace {

class VirtualDisplayCacheTest : public VirtualDisplayFixture {
 protected:
  // A display is gone when its id is 0 or the system no longer knows it. The tests keep their own
  // pointers, so the object can outlive the display.
  bool online(const std::shared_ptr<VirtualDisplay>& vd) {
    return vd->displayID() != 0 && sys_->display(vd->displayID()).has_value();
  }
};

TEST_F(VirtualDisplayCacheTest, TheFourthParkDestroysTheOldest) {
  std::vector<std::shared_ptr<VirtualDisplay>> vds;
  for (int i = 0; i < 4; ++i) vds.push_back(ready("D" + std::to_string(i), 1920, 1080, false));
  for (int i = 0; i < 3; ++i) {
    VirtualDisplayCache::park(vds[static_cast<std::size_t>(i)]);
    // The parks are a second apart and take 3 s in total, well short of the 20 s expiry, so it is
    // the fourth park that removes vds[0].
    queue_->advance(1);
  }
  EXPECT_TRUE(online(vds[0]));
  VirtualDisplayCache::park(vds[3]);
  EXPECT_FALSE(online(vds[0]));
  for (std::size_t i = 1; i < 4; ++i) EXPECT_TRUE(online(vds[i])) << i;
  EXPECT_EQ(VirtualDisplayCache::parkedCount(), 3u);
  // Parked displays do not count as live.
  EXPECT_TRUE(VirtualDisplay::live().empty());
}

TEST_F(VirtualDisplayCacheTest, TakingBackWithinTheTimeReturnsTheSameDisplayAndStopsItsExpiry) {
  auto vd = ready("Anna (Orvelline)", 2560, 1440, true);
  const DisplayId id = vd->displayID();
  VirtualDisplayCache::park(vd);
  EXPECT_TRUE(vd->isParked());
  queue_->advance(19);
  auto back = VirtualDisplayCache::take("Anna (Orvelline)", 2560, 1440, true);
  EXPECT_EQ(back, vd);
  EXPECT_FALSE(vd->isParked());
  EXPECT_EQ(logLines().back(), "Virtuelles Display wiederverwendet (id " + std::to_string(id) + ")");
  ASSERT_EQ(VirtualDisplay::live().size(), 1u);
  // Far past the old expiry: a timer still running would destroy the display here.
  queue_->advance(60);
  EXPECT_TRUE(online(vd));
  EXPECT_EQ(vd->displayID(), id);
}

// Size and HiDPI flag must match exactly; then the name decides, and without a matching name the
// one parked longest is taken. A failed take removes nothing, so Carl's display is still parked at
// the end.
TEST_F(VirtualDisplayCacheTest, TakeChoosesByExactSizeThenName) {
  auto older = ready("Anna", 1920, 1080, false);
  auto newer = ready("Bert", 1920, 1080, false);
  auto other = ready("Carl", 2560, 1440, true);
  VirtualDisplayCache::park(older);
  VirtualDisplayCache::park(newer);
  VirtualDisplayCache::park(other);
  struct Case {
    const char* name;
    std::string wanted;
    int w, h;
    bool hiDPI;
    std::shared_ptr<VirtualDisplay> expect;
  };
  // Each case runs on what the cases before left parked.
  const std::vector<Case> cases = {
      {"right name, other size", "Carl", 1920, 1200, true, nullptr},
      {"right size, other HiDPI flag", "Carl", 2560, 1440, false, nullptr},
      {"the newer one has the name", "Bert", 1920, 1080, false, newer},
      {"no name matches: the oldest", "Zoe", 1920, 1080, false, older},
      {"nothing left of that size", "Anna", 1920, 1080, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VirtualDisplayCache::take(c.wanted, c.w, c.h, c.hiDPI), c.expect);
  }
  EXPECT_EQ(VirtualDisplayCache::parkedCount(), 1u);
}

TEST_F(VirtualDisplayCacheTest, ExpiryAfterTwentySecondsUnlessHeld) {
  struct Case {
    const char* name;
    std::function<bool(double now)> hold;  // empty: no hold condition
    // Seconds after parking. The hold condition is asked at 20 s and then every 10 s: one that
    // holds until 45 s is still true at 20, 30 and 40, so the display goes at 50.
    double destroyedAt;
  };
  const std::vector<Case> cases = {
      {"no hold condition", nullptr, 20},
      {"hold answers false", [](double) { return false; }, 20},
      {"held at 20 s, not at 30 s", [](double now) { return now < 25; }, 30},
      {"held until 45 s", [](double now) { return now < 45; }, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto vd = ready("D", 1920, 1080, false);
    // The queue's time runs on from case to case, so the hold condition gets the time since this
    // point.
    const double start = queue_->now();
    if (c.hold) {
      VirtualDisplayCache::setHoldWhile([&, start] { return c.hold(queue_->now() - start); });
    } else {
      VirtualDisplayCache::setHoldWhile(nullptr);
    }
    VirtualDisplayCache::park(vd);
    queue_->advance(c.destroyedAt - 0.5);  // halves: exact in binary
    EXPECT_TRUE(online(vd));
    queue_->advance(0.5);
    EXPECT_FALSE(online(vd));
    EXPECT_EQ(VirtualDisplayCache::parkedCount(), 0u);
    EXPECT_EQ(queue_->pendingTimers(), 0u);
  }
}

TEST_F(VirtualDisplayCacheTest, DestroyParkedEmptiesTheCache) {
  VirtualDisplayCache::destroyParked();  // nothing parked: nothing happens
  EXPECT_EQ(VirtualDisplayCache::parkedCount(), 0u);
  auto a = ready("A", 1920, 1080, false);
  auto b = ready("B", 1280, 720, false);
  VirtualDisplayCache::park(a);
  VirtualDisplayCache::park(b);
  VirtualDisplayCache::destroyParked();
  EXPECT_FALSE(online(a));
  EXPECT_FALSE(online(b));
  EXPECT_EQ(VirtualDisplayCache::parkedCount(), 0u);
  EXPECT_EQ(sys_->onlineDisplays().size(), 1u);
  // Clearing the cache also cancels the expiry timers of both displays.
  EXPECT_EQ(queue_->pendingTimers(), 0u);
}

}  // namespace
}  // namespace orv::stream::test
