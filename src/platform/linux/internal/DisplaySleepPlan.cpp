#include "platform/linux/internal/DisplaySleepPlan.h"

namespace orv::platform::linux_::internal {

SleepSteps planSleep(const std::optional<DpmsSetting>& dpms, SleepChanges& changes) {
  SleepSteps steps;
  if (!dpms) {
    steps.activateScreenSaver = true;
    return steps;
  }
  steps.forceDpmsOff = true;
  if (!dpms->enabled) {
    steps.enableDpms = true;
    changes.enabledDpms = true;
  }
  return steps;
}

WakeSteps planWake(const std::optional<DpmsSetting>& dpms, SleepChanges& changes) {
  WakeSteps steps;
  if (dpms && dpms->enabled) {
    steps.forceDpmsOn = true;
    // Switched on for the sleep: off again once the monitors are on.
    steps.disableDpms = changes.enabledDpms;
  }
  changes = {};
  return steps;
}

}  // namespace orv::platform::linux_::internal
