#pragma once
// The set of platform backends the program runs on. makeFacilities() probes the machine
// once at start-up, picks the Linux backend of each facility when it is there and an
// absent backend (platform/absent: the documented fall-backs, nothing invented) otherwise,
// and records each choice as a line ("screen capture: X11 XShm + DAMAGE on :0",
// "screen capture: absent (no DISPLAY)") for the caller to log once. Nothing else chooses
// backends. The sim backends (platform/sim) are for tests, which install them themselves.
//
// facilities() is the installed set. Before anything was installed it is the absent set,
// so that code never reaches a real service, nor sees made-up data, by accident.

#include <memory>
#include <string>
#include <vector>

#include "platform/AudioCapture.h"
#include "platform/AudioPlayback.h"
#include "platform/Autostart.h"
#include "platform/Backlight.h"
#include "platform/DefaultsStore.h"
#include "platform/DisplayPower.h"
#include "platform/DisplaySystem.h"
#include "platform/DnsSd.h"
#include "platform/Environment.h"
#include "platform/EventTap.h"
#include "platform/HardwareDecoders.h"
#include "platform/InputInjection.h"
#include "platform/MachineFacts.h"
#include "platform/NetworkInterfaces.h"
#include "platform/Permissions.h"
#include "platform/Pointer.h"
#include "platform/Power.h"
#include "platform/ScreenCapture.h"
#include "platform/SoundVolume.h"
#include "platform/SystemLanguages.h"
#include "platform/SystemLog.h"
#include "platform/UpdateEngine.h"
#include "platform/VideoCompression.h"
#include "platform/VideoDecoding.h"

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
  std::shared_ptr<Pointer> pointer;
  std::shared_ptr<InputInjection> inputInjection;
  std::shared_ptr<VideoDecoding> videoDecoding;
  std::shared_ptr<AudioPlayback> audioPlayback;
  std::shared_ptr<UpdateEngine> updates;
  std::shared_ptr<EventTap> eventTap;

  // One line per facility: which backend was picked and, for an absent one, why.
  std::vector<std::string> choices;
};

// The real machine's backends where available (platform/linux), absent ones elsewhere.
Facilities makeFacilities(const Environment& env);
// Every facility absent, for this reason ("nothing installed yet").
Facilities makeAbsentFacilities(const std::string& why);

Facilities& facilities();
// Replaces the installed set. Call before other threads use facilities() (start-up, test setup).
void installFacilities(Facilities set);

}  // namespace orv::platform
