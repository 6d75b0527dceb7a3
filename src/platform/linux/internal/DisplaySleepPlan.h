#pragma once
// What display sleep and wake do on an X server, decided apart from the X calls so that
// the rules can be tested without a server that has DPMS.
//
// Sleep forces the monitors off through DPMS where the server has it; forcing a level
// needs DPMS switched on, so a user who had it off gets it switched on for the sleep and,
// at the wake, off again: after sleep and wake the server's DPMS setting is what it was.
// Without DPMS the screen saver is forced on instead and reset at the wake.

#include <optional>

namespace orv::platform::linux_::internal {

// DPMS as the server reports it; nothing for a server without DPMS.
struct DpmsSetting {
  bool enabled = false;
};

// What a sleep changed that the wake gives back; kept from the first sleep to the wake.
struct SleepChanges {
  bool enabledDpms = false;
};

struct SleepSteps {
  bool enableDpms = false;
  bool forceDpmsOff = false;
  bool activateScreenSaver = false;
};

struct WakeSteps {
  bool forceDpmsOn = false;
  bool disableDpms = false;
  bool resetScreenSaver = true;  // ends a forced screen saver and restarts the idle timers
};

// The steps of a sleep, and `changes` updated with what they change. A second sleep before
// the wake keeps the first one's record (it finds DPMS switched on by the first).
SleepSteps planSleep(const std::optional<DpmsSetting>& dpms, SleepChanges& changes);
// The steps of a wake; `changes` is given back and cleared.
WakeSteps planWake(const std::optional<DpmsSetting>& dpms, SleepChanges& changes);

}  // namespace orv::platform::linux_::internal
