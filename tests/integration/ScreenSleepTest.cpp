// The screens' sleep and wake from the X server's screen saver, as the application state
// meets them: `xset s activate` and `xset s reset` on the Xvfb that scripts/test started
// reach its handlers, which put the receivers' streams to sleep and wake them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "model/Control.h"
#include "platform/linux/X11DisplayPower.h"
#include "support/app/AppHarness.h"

namespace orv::app {
namespace {

namespace control = model::control;

TEST(ScreenSleepTest, TheScreenSaverPutsTheReceiversToSleepAndWakesThem) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == 0) GTEST_SKIP() << "no X server (DISPLAY is not set)";
  auto x11 = std::make_shared<platform::linux_::X11DisplayPower>(display);
  if (!x11->reachable()) GTEST_SKIP() << "the X server does not answer";
  ASSERT_EQ(std::system("xset s reset"), 0);

  test::AppHarness h;
  h.sim.scope->displayPower = x11;
  h.settings.syncDisplaySleep.set(true);
  h.start();
  auto a = h.beginSource("A", "Alpha");

  ASSERT_EQ(std::system("xset s activate"), 0);
  ASSERT_TRUE(h.main->runUntil([&] { return !a->displaySleeps.empty(); }));
  EXPECT_EQ(x11->asleep(), true);
  ASSERT_EQ(std::system("xset s reset"), 0);
  ASSERT_TRUE(h.main->runUntil([&] { return a->displaySleeps.size() == 2; }));
  EXPECT_EQ(a->displaySleeps, (std::vector<bool>{true, false}));
  EXPECT_EQ(a->sent, (std::vector<model::Control>{control::SleepDisplay{}, control::WakeDisplay{}}));

  // Once the state has gone, its watch has gone with it.
  h.destroy();
  ASSERT_EQ(std::system("xset s activate"), 0);
  ASSERT_EQ(std::system("xset s reset"), 0);
  h.main->runUntil([] { return false; }, 0.3);
  EXPECT_EQ(a->displaySleeps.size(), 2u);
}

}  // namespace
}  // namespace orv::app
