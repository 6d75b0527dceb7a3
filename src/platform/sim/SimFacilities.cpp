/*
 * Builds one Facilities value whose members are simulated backends and returns it to the caller.
 * For each member a new backend is made in a shared_ptr, and straight after it a line of text is
 * added to choices, so that list follows the order of the assignments. Nothing but their place
 * next to each other ties a text to its backend. Whoever swaps a backend or changes how it starts
 * must also change the text below it.
 */
#include <memory>

#include "platform/sim/CapturedSystemLog.h"
#include "platform/sim/FixedLanguages.h"
#include "platform/sim/FixedNetworkInterfaces.h"
#include "platform/sim/MemoryDefaults.h"
#include "platform/sim/SimAudioCapture.h"
#include "platform/sim/SimAudioPlayback.h"
#include "platform/sim/SimAutostart.h"
#include "platform/sim/SimBacklight.h"
#include "platform/sim/SimDisplayPower.h"
#include "platform/sim/SimDisplaySystem.h"
#include "platform/sim/SimDnsSd.h"
#include "platform/sim/SimEventTap.h"
#include "platform/sim/SimFacilities.h"
#include "platform/sim/SimHardwareDecoders.h"
#include "platform/sim/SimInputInjection.h"
#include "platform/sim/SimMachineFacts.h"
#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimPointer.h"
#include "platform/sim/SimPower.h"
#include "platform/sim/SimScreenCapture.h"
#include "platform/sim/SimSoundVolume.h"
#include "platform/sim/SimUpdateEngine.h"
#include "platform/sim/SimVideoCompression.h"
#include "platform/sim/SimVideoDecoding.h"

namespace orv::platform {

// Every call makes new backend objects, so what a test sets on the pointer or the power backend of
// one set does not show up in the next set.
Facilities makeSimFacilities() {
  Facilities f;
  f.defaults = std::make_shared<sim::MemoryDefaults>();
  f.choices.emplace_back("defaults: sim (in memory)");
  f.systemLog = std::make_shared<sim::CapturedSystemLog>();
  f.choices.emplace_back("system log: sim (captured)");
  f.displays = std::make_shared<sim::SimDisplaySystem>();
  f.choices.emplace_back("displays: sim (one built-in panel)");
  f.dnsSd = std::make_shared<sim::SimDnsSd>();
  f.choices.emplace_back("dns-sd: sim (in-process registry)");
  f.networkInterfaces = std::make_shared<sim::FixedNetworkInterfaces>();
  f.choices.emplace_back("network interfaces: sim (fixed list)");
  f.languages = std::make_shared<sim::FixedLanguages>();
  f.choices.emplace_back("languages: sim (none)");
  f.machine = std::make_shared<sim::SimMachineFacts>();
  f.choices.emplace_back("machine facts: sim");
  // Both codec flags start as false, which is what "none" in the text below stands for.
  f.hardwareDecoders = std::make_shared<sim::SimHardwareDecoders>();
  f.choices.emplace_back("hardware decoders: sim (none)");
  f.backlight = std::make_shared<sim::SimBacklight>();
  f.choices.emplace_back("brightness: sim (no backlight)");
  // The default device is "sim-output" at level 0.5, unmuted, with a main volume and no separate
  // elements.
  f.soundVolume = std::make_shared<sim::SimSoundVolume>();
  f.choices.emplace_back("volume: sim (stored value)");
  f.displayPower = std::make_shared<sim::SimDisplayPower>();
  f.choices.emplace_back("display sleep: sim (recorded)");
  // Starts with the source as ac, the lid state unknown and no assertion held.
  f.power = std::make_shared<sim::SimPower>();
  f.choices.emplace_back("power: sim (scripted)");
  f.autostart = std::make_shared<sim::SimAutostart>();
  f.choices.emplace_back("login item: sim (in memory)");
  // Screen recording, accessibility and opening settings all start as allowed; a test has to
  // withdraw them to reach the refusal paths.
  f.permissions = std::make_shared<sim::SimPermissions>();
  f.choices.emplace_back("permissions: sim (granted)");
  f.videoCompression = std::make_shared<sim::SimVideoCompression>();
  f.choices.emplace_back("video compression: sim (made-up samples)");
  // Shared ownership is required here: start() calls weak_from_this(), which gives an empty
  // pointer for an object that no shared_ptr owns, and its streams could then neither stop nor
  // move. The size is the range for capture areas: 1920 wide at x = 0 fits, the same width at x =
  // 1 is refused.
  f.screenCapture = std::make_shared<sim::SimScreenCapture>(1920, 1080);
  f.choices.emplace_back("screen capture: sim (painted desktop)");
  f.audioCapture = std::make_shared<sim::SimAudioCapture>();
  f.choices.emplace_back("audio capture: sim (pushed buffers)");
  // The position is readable from the start, but image() gives nothing until a test calls show().
  f.pointer = std::make_shared<sim::SimPointer>();
  f.choices.emplace_back("pointer: sim (moved by the test)");
  f.inputInjection = std::make_shared<sim::SimInputInjection>();
  f.choices.emplace_back("input injection: sim (recorded)");
  f.videoDecoding = std::make_shared<sim::SimVideoDecoding>();
  f.choices.emplace_back("video decoding: sim (decodes when the test says)");
  f.audioPlayback = std::make_shared<sim::SimAudioPlayback>();
  f.choices.emplace_back("audio playback: sim (completes when the test says)");
  f.updates = std::make_shared<sim::SimUpdateEngine>();
  f.choices.emplace_back("updates: sim (no feed)");
  f.eventTap = std::make_shared<sim::SimEventTap>();
  f.choices.emplace_back("input capture: sim (events posted by the test)");
  return f;
}

}  // namespace orv::platform
