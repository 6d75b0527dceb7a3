#pragma once
// The set of platform backends the program runs on. makeFacilities() probes the machine
// once at start-up, picks the Linux backend of each facility when it is there and the sim
// backend otherwise, and records each choice as a line ("capture: X11 XShm",
// "capture: sim (no DISPLAY)") for the caller to log. Nothing else chooses backends.
//
// facilities() is the installed set. Before anything was installed it is the sim set, so
// that code under unit test never reaches a real service by accident.

#include <memory>
#include <string>
#include <vector>

#include "platform/AudioCapture.h"
#include "platform/Autostart.h"
#include "platform/Backlight.h"
#include "platform/DefaultsStore.h"
#include "platform/DisplayPower.h"
#include "platform/DisplaySystem.h"
#include "platform/DnsSd.h"
#include "platform/Environment.h"
#include "platform/HardwareDecoders.h"
#include "platform/MachineFacts.h"
#include "platform/NetworkInterfaces.h"
#include "platform/Permissions.h"
#include "platform/Power.h"
#include "platform/ScreenCapture.h"
#include "platform/SoundVolume.h"
#include "platform/SystemLanguages.h"
#include "platform/SystemLog.h"
#include "platform/UpdateEngine.h"
#include "platform/VideoCompression.h"

namespace orv::platform {

struct Facilities {
  std::shared_ptr<DefaultsStore> defaults;
  std::shared_ptr<SystemLog> systemLog;
  std::shared_ptr<DisplaySystem> displays;
  std::shared_ptr<DnsSd> dnsSd;
  std::shared_ptr<NetworkInterfaces> networkInterfaces;
  std::shared_ptr<SystemLanguages> languages;
  std::shared_ptr<MachineFacts> machine;
  std::shared_ptr<HardwareDecoders> hardwareDecoders;
  std::shared_ptr<Backlight> backlight;
  std::shared_ptr<SoundVolume> soundVolume;
  std::shared_ptr<DisplayPower> displayPower;
  std::shared_ptr<Power> power;
  std::shared_ptr<Autostart> autostart;
  std::shared_ptr<Permissions> permissions;
  std::shared_ptr<VideoCompression> videoCompression;
  std::shared_ptr<ScreenCapture> screenCapture;
  std::shared_ptr<AudioCapture> audioCapture;
  std::shared_ptr<UpdateEngine> updates;

  // One line per facility: which backend was picked and, for a sim, why.
  std::vector<std::string> choices;
};

// The real machine's backends where available (platform/linux).
Facilities makeFacilities(const Environment& env);
// Sim backends only (platform/sim).
Facilities makeSimFacilities();

Facilities& facilities();
// Replaces the installed set. Call before other threads use facilities() (start-up, test setup).
void installFacilities(Facilities set);

}  // namespace orv::platform
