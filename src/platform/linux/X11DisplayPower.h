#pragma once
// Display sleep and wake on the X server of $DISPLAY: DPMS where the server offers it
// (the monitors go off), else the server's screen saver, which blanks the screens (Xvfb
// has no DPMS but lets its screen saver be forced on and off). Waking also restarts the
// server's idle timers, as a key press would. Each call opens its own connection to the
// display given at construction ("" : $DISPLAY).

#include <optional>
#include <string>

#include "platform/DisplayPower.h"

namespace orv::platform::linux_ {

class X11DisplayPower final : public DisplayPower {
 public:
  explicit X11DisplayPower(std::string displayName = "");

  // True when the X server answers (used once at start-up).
  bool reachable();

  bool sleepNow() override;
  bool wake() override;

  // Whether the displays are off or blanked now (DPMS not "on", or the screen saver
  // active); nothing when the server cannot be asked. For tests and diagnosis.
  std::optional<bool> asleep();
  // "DPMS" or "screen saver": what sleepNow() uses on this server.
  std::string method();

 private:
  std::string displayName_;
};

}  // namespace orv::platform::linux_
