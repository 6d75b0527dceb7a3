// The rules of display sleep and wake on X: whatever sleep switches on to blank the
// monitors, the wake switches off again, so the user's DPMS setting survives a remote
// sleep. (Xvfb has no DPMS; the X calls themselves are tested there with the screen saver.)

#include "platform/linux/internal/DisplaySleepPlan.h"

#include <gtest/gtest.h>

namespace orv::platform::linux_::internal {
namespace {

std::optional<DpmsSetting> dpms(bool enabled) { return DpmsSetting{enabled}; }
constexpr std::nullopt_t kNoDpms = std::nullopt;

TEST(DisplaySleepPlanTest, SleepAndWakeLeaveTheDpmsSettingAsTheyFoundIt) {
  struct Case {
    const char* name;
    std::optional<DpmsSetting> before;
    bool enables;  // sleep switches DPMS on
    bool screenSaver;
  };
  const Case cases[] = {
      {"DPMS off (xset -dpms)", dpms(false), true, false},
      {"DPMS on", dpms(true), false, false},
      {"no DPMS (Xvfb)", kNoDpms, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SleepChanges changes;
    SleepSteps sleep = planSleep(c.before, changes);
    EXPECT_EQ(sleep.enableDpms, c.enables);
    EXPECT_EQ(sleep.forceDpmsOff, c.before.has_value());
    EXPECT_EQ(sleep.activateScreenSaver, c.screenSaver);

    // The server as the sleep left it.
    std::optional<DpmsSetting> during = c.before;
    if (during && sleep.enableDpms) during->enabled = true;
    WakeSteps wake = planWake(during, changes);
    EXPECT_EQ(wake.forceDpmsOn, during && during->enabled);
    EXPECT_TRUE(wake.resetScreenSaver);
    std::optional<DpmsSetting> after = during;
    if (after && wake.disableDpms) after->enabled = false;
    ASSERT_EQ(after.has_value(), c.before.has_value());
    if (after) {
      EXPECT_EQ(after->enabled, c.before->enabled);
    }
  }
}

TEST(DisplaySleepPlanTest, ASecondSleepBeforeTheWakeKeepsTheFirstOnesRecord) {
  SleepChanges changes;
  (void)planSleep(dpms(false), changes);  // switches DPMS on
  SleepSteps again = planSleep(dpms(true), changes);
  EXPECT_FALSE(again.enableDpms);
  EXPECT_TRUE(planWake(dpms(true), changes).disableDpms);
  // The record is given back once: a later wake leaves a DPMS that is on alone.
  EXPECT_FALSE(planWake(dpms(true), changes).disableDpms);
}

TEST(DisplaySleepPlanTest, AWakeWithoutASleepChangesNoSetting) {
  SleepChanges changes;
  WakeSteps wake = planWake(dpms(false), changes);
  EXPECT_FALSE(wake.forceDpmsOn);  // DPMS off: the monitors are on anyway
  EXPECT_FALSE(wake.disableDpms);
  EXPECT_FALSE(planWake(dpms(true), changes).disableDpms);
}

}  // namespace
}  // namespace orv::platform::linux_::internal
