/*
 * Puts the monitors to sleep, wakes them and reports when their state changes. Sleep and wake each
 * read the DPMS setting, have a plan made from it and from changes_, then carry out the plan's
 * steps in a fixed order under mutex_. A screen watch works apart from them: begin() reads the
 * starting state and launches a thread, which combines screen saver events with polled DPMS levels
 * and posts a handler to the caller's queue when the combined state flips.
 */
#include "platform/linux/X11DisplayPower.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/internal/NoticeRelay.h"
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
    // An empty name makes Xlib use $DISPLAY, so the message names that instead of showing a blank.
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

// Nothing means that DPMS is missing, that the display is not capable of it or that the query
// failed; callers treat the three alike.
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

// Standby, suspend and off all count as off here. The level counts only while DPMS is enabled, and
// a server without DPMS gives false.
bool monitorsOff(Display* d) {
  auto dpms = dpmsInfo(d);
  return dpms && dpms->enabled && dpms->level != DPMSModeOn;
}

// The thread of one screen watch. Its connection is used by that thread alone once it runs.
class ScreenWatch final : public NoticeWatch {
 public:
  ScreenWatch(base::Queue& queue, ScreenHandlers handlers)
      : relay_(std::make_shared<platform::internal::NoticeRelay>(queue)), handlers_(std::move(handlers)) {}
  // Also runs after a begin() that failed, hence the checks for a thread and a descriptor that may
  // not exist. The eventfd is closed after the join, because the thread polls it until it ends.
  ~ScreenWatch() override {
    relay_->stop();
    if (thread_.joinable()) {
      const std::uint64_t one = 1;
      (void)!::write(stop_, &one, sizeof one);
      thread_.join();
    }
    if (stop_ >= 0) ::close(stop_);
  }
  ScreenWatch(const ScreenWatch&) = delete;
  ScreenWatch& operator=(const ScreenWatch&) = delete;

  // Everything that can fail comes before the thread starts, so an error leaves no thread behind.
  // From then on the connection and the state fields belong to run().
  base::Result<void> begin(const std::string& displayName) {
    dpy_ = x11::openDisplay(displayName);
    if (!dpy_) {
      return base::makeError(
          base::Errc::unavailable,
          "cannot open the X display " + (displayName.empty() ? std::string("$DISPLAY") : displayName));
    }
    Display* d = dpy_.get();
    surviveConnectionLoss(d, [this] { lost_ = true; });
    int error = 0;
    if (XScreenSaverQueryExtension(d, &saverEvent_, &error) == 0) saverEvent_ = -1;
    dpms_ = hasDpms(d);
    if (saverEvent_ < 0 && !dpms_) {
      return base::makeError(base::Errc::unsupported,
                             "the X server has neither a screen saver extension nor DPMS");
    }
    // Events are selected before the state is queried: a change between the two still arrives as
    // an event, whereas the reverse order could miss it.
    if (saverEvent_ >= 0) {
      XScreenSaverSelectInput(d, XDefaultRootWindow(d), ScreenSaverNotifyMask);
      x11::XFreePtr<XScreenSaverInfo> info(XScreenSaverAllocInfo());
      if (info && XScreenSaverQueryInfo(d, XDefaultRootWindow(d), info.get()) != 0)
        saverOn_ = info->state == ScreenSaverOn;
    }
    monitorsOff_ = dpms_ && monitorsOff(d);
    // The starting state is only recorded. A watch begun while the screens are dark posts nothing
    // until they wake.
    asleep_ = saverOn_ || monitorsOff_;
    XSync(d, False);
    stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_ < 0) return base::makeError(base::Errc::io, std::string("eventfd: ") + std::strerror(errno));
    thread_ = std::thread([this] { run(); });
    return base::Result<void>::success();
  }

 private:
  void run() {
    Display* d = dpy_.get();
    // With DPMS poll() returns after at most 1.0 * 1000 = 1000 ms to read the level again; without
    // it, -1 waits until an event or the stop signal comes.
    const int timeout = dpms_ ? static_cast<int>(X11DisplayPower::kDpmsPollSeconds * 1000) : -1;
    for (;;) {
      // Xlib is asked for events only when it has some, and never once the server is gone.
      while (!lost_ && XPending(d) > 0) {
        XEvent ev{};
        XNextEvent(d, &ev);
        // The server numbers extension events from a base chosen at run time, so the type is
        // compared with base plus offset.
        if (saverEvent_ >= 0 && ev.type == saverEvent_ + ScreenSaverNotify) {
          // On and Cycle (a saver that cycles its pictures) both keep the screens dark.
          saverOn_ = reinterpret_cast<const XScreenSaverNotifyEvent*>(&ev)->state != ScreenSaverOff;
        }
      }
      // Checked after the event loop because XPending itself can discover the loss; DPMS must not
      // be queried on a dead connection.
      if (lost_) return;
      if (dpms_) monitorsOff_ = monitorsOff(d);
      report();
      pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {stop_, POLLIN, 0}};
      // An interrupted wait is no failure: revents are still 0, so the loop simply goes round
      // again.
      if (::poll(fds, 2, timeout) < 0 && errno != EINTR) return;
      if ((fds[1].revents & POLLIN) != 0) return;
    }
  }

  // Posts only when the combined state changes. If the saver starts, DPMS then turns the monitors
  // off and the saver ends, didSleep is posted once; didWake follows only when the monitors are on
  // as well.
  void report() {
    const bool asleep = saverOn_ || monitorsOff_;
    if (asleep == asleep_) return;
    asleep_ = asleep;
    const auto& handler = asleep ? handlers_.didSleep : handlers_.didWake;
    if (handler) relay_->post(handler);
  }

  std::shared_ptr<platform::internal::NoticeRelay> relay_;
  const ScreenHandlers handlers_;
  x11::DisplayPtr dpy_;  // goes after the thread has ended (members go in reverse order)
  std::atomic<bool> lost_{false};
  int saverEvent_ = -1;  // the extension's event base; -1 without it
  bool dpms_ = false;
  bool saverOn_ = false;
  bool monitorsOff_ = false;
  bool asleep_ = false;
  int stop_ = -1;
  std::thread thread_;
};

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
  // changes_ carries what a sleep altered over to the next wake, so the plan and its requests stay
  // under one lock.
  std::lock_guard lock(mutex_);
  // Xlib's default error handler ends the process, so the trap must be in place before the first
  // request.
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
  // The level is forced before DPMS is disabled, since the server refuses DPMSForceLevel while
  // DPMS is off.
  if (steps.forceDpmsOn) DPMSForceLevel(x, DPMSModeOn);
  if (steps.disableDpms) DPMSDisable(x);
  // Ends the screen saver and restarts the idle timers of the screen saver and of DPMS.
  if (steps.resetScreenSaver) XForceScreenSaver(x, ScreenSaverReset);
  return trap.check("display wake");
}

base::Result<std::unique_ptr<NoticeWatch>> X11DisplayPower::watchScreens(base::Queue& queue,
                                                                         ScreenHandlers handlers) {
  auto watch = std::make_unique<ScreenWatch>(queue, std::move(handlers));
  // On failure the watch is destroyed here, which closes whatever begin() had opened.
  if (auto begun = watch->begin(displayName_); !begun) return begun.error();
  return std::unique_ptr<NoticeWatch>(std::move(watch));
}

// DPMS can only settle the answer as true. With the monitors on, the saver decides, and without
// its extension the answer is nothing rather than false.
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

// A display that cannot be opened gives "none" instead of an error.
std::string X11DisplayPower::method() {
  auto d = openDisplay(displayName_);
  if (!d) return "none";
  return hasDpms(d->get()) ? "DPMS" : "screen saver";
}

}  // namespace orv::platform::linux_
