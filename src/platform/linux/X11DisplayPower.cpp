#include "platform/linux/X11DisplayPower.h"

#include "platform/linux/X11Errors.h"
#include "platform/linux/internal/X11Handles.h"

// Last: Xlib's macros (Status, None, Bool) clash with other headers.
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

// Xlib defines Status as a macro: base::Status is spelt base::Result<void> here.

namespace orv::platform::linux_ {
namespace {

base::Result<x11::DisplayPtr> openDisplay(const std::string& name) {
  x11::DisplayPtr d = x11::openDisplay(name);
  if (!d) {
    return base::makeError(base::Errc::unavailable,
                           "cannot open the X display " + (name.empty() ? std::string("$DISPLAY") : name));
  }
  return d;
}

bool hasDpms(Display* d) {
  int event = 0, error = 0;
  return DPMSQueryExtension(d, &event, &error) != 0 && DPMSCapable(d) != 0;
}

struct DpmsInfo {
  bool enabled = false;
  CARD16 level = DPMSModeOn;
};

std::optional<DpmsInfo> dpmsInfo(Display* d) {
  if (!hasDpms(d)) return std::nullopt;
  CARD16 level = 0;
  BOOL enabled = 0;
  if (DPMSInfo(d, &level, &enabled) == 0) return std::nullopt;
  return DpmsInfo{enabled != 0, level};
}

std::optional<internal::DpmsSetting> dpmsSetting(Display* d) {
  auto info = dpmsInfo(d);
  if (!info) return std::nullopt;
  return internal::DpmsSetting{info->enabled};
}

}  // namespace

X11DisplayPower::X11DisplayPower(std::string displayName) : displayName_(std::move(displayName)) {}

base::Result<void> X11DisplayPower::reachable() {
  auto d = openDisplay(displayName_);
  if (!d) return d.error();
  return base::Result<void>::success();
}

base::Result<void> X11DisplayPower::sleepNow() {
  auto d = openDisplay(displayName_);
  if (!d) return d.error();
  Display* x = d->get();
  std::lock_guard lock(mutex_);
  XErrorTrap trap(x);
  internal::SleepSteps steps = internal::planSleep(dpmsSetting(x), changes_);
  // Forcing a level needs DPMS switched on (what `xset dpms force off` does too).
  if (steps.enableDpms) DPMSEnable(x);
  if (steps.forceDpmsOff) DPMSForceLevel(x, DPMSModeOff);
  if (steps.activateScreenSaver) XForceScreenSaver(x, ScreenSaverActive);
  return trap.check("display sleep");
}

base::Result<void> X11DisplayPower::wake() {
  auto d = openDisplay(displayName_);
  if (!d) return d.error();
  Display* x = d->get();
  std::lock_guard lock(mutex_);
  XErrorTrap trap(x);
  internal::WakeSteps steps = internal::planWake(dpmsSetting(x), changes_);
  if (steps.forceDpmsOn) DPMSForceLevel(x, DPMSModeOn);
  if (steps.disableDpms) DPMSDisable(x);
  // Ends the screen saver and restarts the idle timers of the screen saver and of DPMS.
  if (steps.resetScreenSaver) XForceScreenSaver(x, ScreenSaverReset);
  return trap.check("display wake");
}

std::optional<bool> X11DisplayPower::asleep() {
  auto d = openDisplay(displayName_);
  if (!d) return std::nullopt;
  Display* x = d->get();
  if (auto dpms = dpmsInfo(x); dpms && dpms->enabled && dpms->level != DPMSModeOn) return true;
  int event = 0, error = 0;
  if (XScreenSaverQueryExtension(x, &event, &error) == 0) return std::nullopt;
  x11::XFreePtr<XScreenSaverInfo> info(XScreenSaverAllocInfo());
  if (!info || XScreenSaverQueryInfo(x, XDefaultRootWindow(x), info.get()) == 0) return std::nullopt;
  return info->state == ScreenSaverOn;
}

std::optional<X11DisplayPower::Settings> X11DisplayPower::settings() {
  auto d = openDisplay(displayName_);
  if (!d) return std::nullopt;
  Display* x = d->get();
  Settings s;
  XGetScreenSaver(x, &s.screenSaverTimeout, &s.screenSaverInterval, &s.preferBlanking, &s.allowExposures);
  if (auto dpms = dpmsInfo(x)) s.dpmsEnabled = dpms->enabled;
  return s;
}

std::string X11DisplayPower::method() {
  auto d = openDisplay(displayName_);
  if (!d) return "none";
  return hasDpms(d->get()) ? "DPMS" : "screen saver";
}

}  // namespace orv::platform::linux_
