#pragma once
// Display sleep and wake on the X server of $DISPLAY: DPMS where the server offers it
// (the monitors go off), else the server's screen saver, which blanks the screens (Xvfb
// has no DPMS but lets its screen saver be forced on and off). Waking also restarts the
// server's idle timers, as a key press would, and gives back what the sleep changed (DPMS
// switched on for it goes off again). Each call opens its own connection to the display
// given at construction ("" : $DISPLAY).
//
// Screen notices: a thread of the watch with a connection of its own hears the screen
// saver's notify events (MIT-SCREEN-SAVER) and, where the server has DPMS, reads the
// monitors' power level every kDpmsPollSeconds (DPMS sends no events). The screens sleep
// while the screen saver is on or the monitors are not on. A lost server ends the notices.

#include <mutex>
#include <optional>
#include <string>

#include "platform/DisplayPower.h"
#include "platform/linux/internal/DisplaySleepPlan.h"

namespace orv::platform::linux_ {

class X11DisplayPower final : public DisplayPower {
 public:
  explicit X11DisplayPower(std::string displayName = "");

  // Whether the X server answers, and if not why (used once at start-up).
  base::Status reachable();

  base::Status sleepNow() override;
  base::Status wake() override;
  base::Result<std::unique_ptr<NoticeWatch>> watchScreens(base::Queue& queue,
                                                          ScreenHandlers handlers) override;

  static constexpr double kDpmsPollSeconds = 1.0;

  // Whether the displays are off or blanked now (DPMS not "on", or the screen saver
  // active); nothing when the server cannot be asked. For tests and diagnosis.
  std::optional<bool> asleep();
  // The user's settings that sleep and wake must leave as they found them (xset q).
  struct Settings {
    int screenSaverTimeout = 0;
    int screenSaverInterval = 0;
    int preferBlanking = 0;
    int allowExposures = 0;
    std::optional<bool> dpmsEnabled;  // nothing without DPMS

    bool operator==(const Settings&) const = default;
  };
  std::optional<Settings> settings();
  // "DPMS" or "screen saver": what sleepNow() uses on this server.
  std::string method();

 private:
  std::string displayName_;
  std::mutex mutex_;  // one sleep or wake at a time
  internal::SleepChanges changes_;
};

}  // namespace orv::platform::linux_
