#include "services/SystemControl.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/Queue.h"
#include "platform/Facilities.h"
#include "services/Log.h"

namespace orv::services::SystemControl {
namespace {

// min with 1, then max with 0; NaN is no level at all.
std::optional<float> clamped(float level) {
  if (std::isnan(level)) return std::nullopt;
  return std::max(std::min(level, 1.0F), 0.0F);
}

// The backlight the system's own brightness keys drive: the firmware's interface first,
// then the vendor's platform driver, then a raw one; the first of each kind in the list.
std::optional<platform::BacklightDevice> panelBacklight(
    const std::vector<platform::BacklightDevice>& devices) {
  for (auto kind :
       {platform::BacklightKind::firmware, platform::BacklightKind::platform, platform::BacklightKind::raw}) {
    for (const auto& d : devices) {
      if (d.kind == kind) return d;
    }
  }
  return std::nullopt;
}

}  // namespace

// Failures below fall back to 0.5 or are dropped: the levels never fail towards the
// caller, and the backends report a lost service themselves.

float brightness() {
  auto& backlight = *platform::facilities().backlight;
  auto devices = backlight.devices();
  if (!devices) return kUnknownLevel;
  if (auto panel = panelBacklight(*devices)) {
    if (auto level = backlight.level(panel->name)) return *level;
  }
  // The last backlight that reads wins.
  float result = kUnknownLevel;
  for (const auto& d : *devices) {
    if (auto level = backlight.level(d.name)) result = *level;
  }
  return result;
}

void setBrightness(float level) {
  auto v = clamped(level);
  if (!v) return;
  auto& backlight = *platform::facilities().backlight;
  auto devices = backlight.devices();
  if (!devices) return;
  if (auto panel = panelBacklight(*devices); panel && backlight.setLevel(panel->name, *v)) return;
  for (const auto& d : *devices) (void)backlight.setLevel(d.name, *v);  // silent by contract
}

std::string defaultOutputDevice() { return platform::facilities().soundVolume->defaultOutput().valueOr(""); }

float volume() {
  auto& sound = *platform::facilities().soundVolume;
  const std::string device = defaultOutputDevice();
  if (sound.hasMainVolume(device)) {
    if (auto level = sound.mainVolume(device)) return *level;
  }
  return sound.elementVolume(device, 1).valueOr(kUnknownLevel);
}

void setVolume(float level) {
  auto v = clamped(level);
  if (!v) return;
  auto& sound = *platform::facilities().soundVolume;
  const std::string device = defaultOutputDevice();
  if (sound.hasMainVolume(device) && sound.setMainVolume(device, *v)) return;
  for (int element : {0, 1, 2}) (void)sound.setElementVolume(device, element, *v);  // silent by contract
}

bool isMuted() {
  auto& sound = *platform::facilities().soundVolume;
  return sound.muted(defaultOutputDevice()).valueOr(false);
}

void setMuted(bool muted) {
  auto& sound = *platform::facilities().soundVolume;
  (void)sound.setMuted(defaultOutputDevice(), muted);  // silent by contract
}

void sleepDisplayNow() {
  (void)platform::facilities()
      .displayPower->sleepNow();  // silent by contract, as a failed launch of the tool
}

void wakeDisplay() {
  (void)platform::facilities().displayPower->wake();  // silent by contract; the assertion below still wakes
  auto power = platform::facilities().power;
  auto id = power->declareUserActivity(kWakeAssertionName);
  if (!id) return;
  base::Queue::main().after(kWakeSeconds, [power, id = *id] { power->releaseAssertion(id); }).detach();
}

bool hasScreenRecording() { return platform::facilities().permissions->hasScreenRecording(); }
void requestScreenRecording() { platform::facilities().permissions->requestScreenRecording(); }
bool hasAccessibility() { return platform::facilities().permissions->hasAccessibility(); }
void requestAccessibility() { platform::facilities().permissions->requestAccessibility(); }

void openPrivacyPane(std::string_view anchor) {
  auto opened = platform::facilities().permissions->openSettings(anchor);
  if (!opened) {
    Log::info("Datenschutz-Einstellungen nicht geöffnet (" + std::string(anchor) +
              "): " + opened.error().text);
  }
}

}  // namespace orv::services::SystemControl
