#include "platform/linux/X11DisplayPower.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

#include <memory>

namespace orv::platform::linux_ {
namespace {

struct DisplayClose {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayClose>;

struct XFreeDeleter {
  void operator()(void* p) const { XFree(p); }
};

DisplayPtr openDisplay(const std::string& name) {
  return DisplayPtr(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
}

bool hasDpms(Display* d) {
  int event = 0, error = 0;
  return DPMSQueryExtension(d, &event, &error) != 0 && DPMSCapable(d) != 0;
}

struct DpmsState {
  bool enabled = false;
  CARD16 level = DPMSModeOn;
};

std::optional<DpmsState> dpmsState(Display* d) {
  if (!hasDpms(d)) return std::nullopt;
  CARD16 level = 0;
  BOOL enabled = 0;
  if (DPMSInfo(d, &level, &enabled) == 0) return std::nullopt;
  return DpmsState{enabled != 0, level};
}

}  // namespace

X11DisplayPower::X11DisplayPower(std::string displayName) : displayName_(std::move(displayName)) {}

bool X11DisplayPower::reachable() { return openDisplay(displayName_) != nullptr; }

bool X11DisplayPower::sleepNow() {
  DisplayPtr d = openDisplay(displayName_);
  if (!d) return false;
  if (auto dpms = dpmsState(d.get())) {
    // Forcing a level needs DPMS switched on (what `xset dpms force off` does too).
    if (!dpms->enabled) DPMSEnable(d.get());
    DPMSForceLevel(d.get(), DPMSModeOff);
  } else {
    XForceScreenSaver(d.get(), ScreenSaverActive);
  }
  XSync(d.get(), False);
  return true;
}

bool X11DisplayPower::wake() {
  DisplayPtr d = openDisplay(displayName_);
  if (!d) return false;
  if (auto dpms = dpmsState(d.get()); dpms && dpms->enabled) DPMSForceLevel(d.get(), DPMSModeOn);
  // Ends the screen saver and restarts the idle timers of the screen saver and of DPMS.
  XForceScreenSaver(d.get(), ScreenSaverReset);
  XSync(d.get(), False);
  return true;
}

std::optional<bool> X11DisplayPower::asleep() {
  DisplayPtr d = openDisplay(displayName_);
  if (!d) return std::nullopt;
  if (auto dpms = dpmsState(d.get()); dpms && dpms->enabled && dpms->level != DPMSModeOn) return true;
  int event = 0, error = 0;
  if (XScreenSaverQueryExtension(d.get(), &event, &error) == 0) return std::nullopt;
  std::unique_ptr<XScreenSaverInfo, XFreeDeleter> info(XScreenSaverAllocInfo());
  if (!info || XScreenSaverQueryInfo(d.get(), XDefaultRootWindow(d.get()), info.get()) == 0)
    return std::nullopt;
  return info->state == ScreenSaverOn;
}

std::string X11DisplayPower::method() {
  DisplayPtr d = openDisplay(displayName_);
  if (!d) return "none";
  return hasDpms(d.get()) ? "DPMS" : "screen saver";
}

}  // namespace orv::platform::linux_
