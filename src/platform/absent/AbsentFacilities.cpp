/*
 * Builds a Facilities whose slots hold Absent backends, and records in `choices` one line per slot
 * saying that it is absent and why.
 */
#include <memory>

#include "platform/Facilities.h"
#include "platform/absent/AbsentBackends.h"

namespace orv::platform {

// `why` ends up in two places: the backends constructed with it, and the text of each `choices`
// entry. Every call makes new backend objects, so two results share none.
Facilities makeAbsentFacilities(const std::string& why) {
  using namespace absent;
  Facilities f;
  // Backends built without an argument, like this one, are not given the reason; for them it
  // appears only in `choices`.
  f.defaults = std::make_shared<AbsentDefaults>();
  f.systemLog = std::make_shared<AbsentSystemLog>();
  f.displays = std::make_shared<AbsentDisplaySystem>(why);
  f.dnsSd = std::make_shared<AbsentDnsSd>(why);
  f.networkInterfaces = std::make_shared<AbsentNetworkInterfaces>();
  f.languages = std::make_shared<AbsentLanguages>();
  f.machine = std::make_shared<AbsentMachineFacts>();
  f.hardwareDecoders = std::make_shared<AbsentHardwareDecoders>();
  f.backlight = std::make_shared<AbsentBacklight>(why);
  f.soundVolume = std::make_shared<AbsentSoundVolume>(why);
  f.displayPower = std::make_shared<AbsentDisplayPower>(why);
  f.power = std::make_shared<AbsentPower>(why);
  f.autostart = std::make_shared<AbsentAutostart>(why);
  f.permissions = std::make_shared<AbsentPermissions>(why);
  f.videoCompression = std::make_shared<AbsentVideoCompression>(why);
  f.screenCapture = std::make_shared<AbsentScreenCapture>(why);
  f.audioCapture = std::make_shared<AbsentAudioCapture>(why);
  f.videoDecoding = std::make_shared<AbsentVideoDecoding>(why);
  f.audioPlayback = std::make_shared<AbsentAudioPlayback>(why);
  f.updates = std::make_shared<AbsentUpdateEngine>();
  f.pointer = std::make_shared<AbsentPointer>(why);
  f.inputInjection = std::make_shared<AbsentInputInjection>();
  f.eventTap = std::make_shared<AbsentEventTap>(why);
  for (const char* name :
       {"defaults",       "system log",      "displays",          "dns-sd",         "network interfaces",
        "languages",      "machine facts",   "hardware decoders", "brightness",     "volume",
        "display sleep",  "power",           "login item",        "permissions",    "video compression",
        "screen capture", "audio capture",   "video decoding",    "audio playback", "updates",
        "pointer",        "input injection", "input capture"}) {
    // The labels are kept by hand in the order of the assignments above, so a new slot needs its
    // own label here. With `why` "no session", the backlight's entry reads "brightness: absent (no
    // session)". The std::string comes first because two character pointers cannot be added.
    f.choices.push_back(std::string(name) + ": absent (" + why + ")");
  }
  return f;
}

}  // namespace orv::platform
