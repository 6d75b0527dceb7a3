#pragma once
// This machine's display brightness, sound volume and mute, display sleep and wake, and the
// two permissions the program needs. Levels run from 0 to 1; writes are clamped to that
// range and a level that is not a number (NaN) changes nothing; a level that cannot be read
// is 0.5. Nothing here fails towards the caller: failed writes are silent.
//
// Any thread (the main thread, connection queues, the self test); no shared state.

#include <string>
#include <string_view>

namespace orv::services::SystemControl {

inline constexpr float kUnknownLevel = 0.5F;
// How long a wake keeps the machine's idle timers from blanking the displays again.
inline constexpr double kWakeSeconds = 5.0;
inline constexpr std::string_view kWakeAssertionName = "Orvelline wake";

// The built-in panel's backlight first (the one the system's brightness keys drive: the
// firmware's interface, else the vendor's, else the raw one), else the last backlight that
// can be read; 0.5 without one.
float brightness();
void setBrightness(float level);

// The output that sound goes to; "" when there is none.
std::string defaultOutputDevice();
// The output's main volume, else the volume of its first channel; 0.5 when neither reads.
float volume();
// Sets the main volume; where the output has none (or refuses it), the volume of all
// channels and of the first and second channel one by one.
void setVolume(float level);
// False when unknown.
bool isMuted();
void setMuted(bool muted);

void sleepDisplayNow();
// Turns the displays on and keeps the machine from idling for kWakeSeconds (released on
// the main queue). Every call holds its own assertion.
void wakeDisplay();

bool hasScreenRecording();
void requestScreenRecording();
bool hasAccessibility();
void requestAccessibility();
// Opens the system settings for a permission ("Privacy_ScreenCapture",
// "Privacy_Accessibility"); where the system has no such page, logs that and does nothing.
void openPrivacyPane(std::string_view anchor);

}  // namespace orv::services::SystemControl
