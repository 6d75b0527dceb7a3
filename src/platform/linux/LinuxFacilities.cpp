/*
 * Builds the set of platform services the program runs on, taking for each a working backend or an
 * absent one and recording the choice as a line of text. The steps run from top to bottom, and
 * later ones use earlier results: the display system goes to the pointer, the input injection and
 * the event tap, one logind connection to the backlight and the power backend, and the settings
 * store to the update engine. X11 backends are tried only with a DISPLAY set, and a failed try
 * leaves its error text for the line that explains the absence.
 */
#include <memory>

#include "base/Base64.h"
#include "base/Files.h"
#include "platform/Facilities.h"
#include "platform/absent/AbsentBackends.h"
#include "platform/linux/AvahiDnsSd.h"
#include "platform/linux/DmiMachineFacts.h"
#include "platform/linux/FeedUpdateEngine.h"
#include "platform/linux/FfmpegHardwareDecoders.h"
#include "platform/linux/FfmpegVideoCompression.h"
#include "platform/linux/FfmpegVideoDecoding.h"
#include "platform/linux/JsonFileDefaults.h"
#include "platform/linux/LinuxPower.h"
#include "platform/linux/LocaleLanguages.h"
#include "platform/linux/PulseAudioCapture.h"
#include "platform/linux/PulseAudioPlayback.h"
#include "platform/linux/PulseSoundVolume.h"
#include "platform/linux/SysfsBacklight.h"
#include "platform/linux/SysfsNetworkInterfaces.h"
#include "platform/linux/Syslog.h"
#include "platform/linux/X11DisplayPower.h"
#include "platform/linux/X11DisplaySystem.h"
#include "platform/linux/X11EventTap.h"
#include "platform/linux/X11InputInjection.h"
#include "platform/linux/X11Permissions.h"
#include "platform/linux/X11Pointer.h"
#include "platform/linux/X11ScreenCapture.h"
#include "platform/linux/XdgAutostart.h"
#include "platform/linux/internal/Logind.h"

#ifndef ORV_UPDATE_PUBLIC_KEY
#define ORV_UPDATE_PUBLIC_KEY ""
#endif

namespace orv::platform {
namespace {

// The update engine on the feed whose address was installed with the program (the file
// "update-feed" beside the installed data files, or in $ORV_RESOURCES), checked against
// the release key compiled in.
std::shared_ptr<UpdateEngine> makeUpdateEngine(const Environment& env,
                                               std::shared_ptr<DefaultsStore> defaults,
                                               std::vector<std::string>& choices) {
  std::filesystem::path data;
  if (auto named = env.get("ORV_RESOURCES"); named && !named->empty()) {
    data = *named;
  } else if (auto exe = base::executablePath(); !exe.empty()) {
    // The data files are found from the program's own place: /usr/bin/program gives /usr and then
    // /usr/share/orvelline. If that path is unknown too, data stays empty and no feed address is
    // looked up.
    data = exe.parent_path().parent_path() / "share" / "orvelline";
  }
  linux_::FeedUpdateEngine::Config config;
  if (!data.empty())
    config.feedAddress = linux_::FeedUpdateEngine::installedFeedAddress(data / "update-feed");
  // Text that does not decode as Base64 ends as an empty key, which the choice line reports like a
  // missing one.
  config.publicKey = base::decodeBase64(ORV_UPDATE_PUBLIC_KEY).value_or(base::Bytes{});
  config.shortVersion = ORV_APP_VERSION;
  config.build = ORV_APP_BUILD;
  config.downloadDirectory = base::xdgCacheHome() / "orvelline" / "updates";
  // The choice is written while config still holds the address, since config is moved into the
  // engine below. The engine is made without an address too, so the caller gets one in both cases.
  if (config.feedAddress.empty()) {
    choices.emplace_back("updates: none (no feed address installed)");
  } else {
    choices.emplace_back("updates: signed feed " + config.feedAddress +
                         (config.publicKey.empty() ? " (no release key compiled in)" : ""));
  }
  return std::make_shared<linux_::FeedUpdateEngine>(
      std::move(config), std::move(defaults),
      std::make_shared<linux_::DebianPackageInstaller>(base::executablePath()));
}

}  // namespace

// Each missing facility gets its absent backend and one line that says why. The sound
// server is the one facility that comes and goes while the program runs (a user restarts
// it, PipeWire starts late): its backends stay the PulseAudio ones, which fail like absent
// ones while no server answers and connect again at their next call.
Facilities makeFacilities(const Environment& env) {
  Facilities f;
  // Kept under its own type until the path has been read, because file() belongs to
  // JsonFileDefaults. After the move only f.defaults points to the store.
  auto defaults = std::make_shared<linux_::JsonFileDefaults>(linux_::JsonFileDefaults::standardFile(env));
  f.choices.emplace_back("defaults: JSON file " + defaults->file().string());
  f.defaults = std::move(defaults);
  f.systemLog = std::make_shared<linux_::Syslog>();
  f.choices.emplace_back("system log: syslog");

  // Read once for every X11 backend below.
  const std::string display = env.get("DISPLAY").value_or("");
  // Why X11 is not in use. This text stands when DISPLAY is unset or empty and the X11 blocks are
  // skipped; a failed try replaces it with its own error, so an absent backend names the failure
  // of its own try.
  std::string noX = "no DISPLAY";
  // f.displays cannot tell this later, as it is filled with the absent backend when the open
  // fails.
  bool xServer = false;  // the X server answered
  if (!display.empty()) {
    if (auto x11 = linux_::X11DisplaySystem::open(display)) {
      f.choices.emplace_back("displays: X11 RandR (" + (*x11)->serverName() + "), " + (*x11)->outputChoice());
      f.displays = std::move(*x11);
      xServer = true;
    } else {
      noX = x11.error().text;
    }
  }
  // From here on f.displays is set, and the pointer, injection and event tap below are handed it.
  // They are tried whenever DISPLAY is set, so after a failed open they get the absent display
  // system.
  if (!f.displays) {
    f.displays = std::make_shared<absent::AbsentDisplaySystem>(noX);
    f.choices.emplace_back("displays: absent (" + noX + ")");
  }

  // The backends from here to the hardware decoders are taken without asking whether their service
  // answers, so their lines are the same on each machine.
  f.dnsSd = std::make_shared<linux_::AvahiDnsSd>();
  f.choices.emplace_back("dns-sd: Avahi");
  f.networkInterfaces = std::make_shared<linux_::SysfsNetworkInterfaces>();
  f.choices.emplace_back("network interfaces: getifaddrs, /sys/class/net");
  f.languages = std::make_shared<linux_::LocaleLanguages>(env);
  f.choices.emplace_back("languages: locale environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG)");
  f.machine = std::make_shared<linux_::DmiMachineFacts>();
  f.choices.emplace_back("machine facts: DMI (/sys/class/dmi/id)");
  f.hardwareDecoders = std::make_shared<linux_::FfmpegHardwareDecoders>();
  f.choices.emplace_back("hardware decoders: FFmpeg VA-API");

  // One bus connection serves the backlight, the inhibitors and the lid. Without logind
  // the backlight is written directly and the lid read from ACPI; there are no inhibitors
  // and no sleep notices.
  auto logind = std::make_shared<linux_::Logind>();
  // Asked once; the error goes into a text that the two lines below append, with its leading space
  // already in place. Both backends get the connection object even when logind did not answer.
  auto logindState = logind->reachable();
  const std::string noLogind = logindState ? "" : " (no logind: " + logindState.error().text + ")";
  f.backlight = std::make_shared<linux_::SysfsBacklight>(logind);
  f.choices.emplace_back("brightness: sysfs backlight" +
                         (logindState ? std::string(" through logind") : noLogind));
  f.power = std::make_shared<linux_::LinuxPower>(logind);
  f.choices.emplace_back("power: /sys/class/power_supply" +
                         (logindState ? std::string(", logind inhibitors and sleep notices")
                                      : noLogind + ", no inhibitors, no sleep notices"));

  auto pulse = std::make_shared<linux_::PulseSoundVolume>();
  if (auto reached = pulse->reachable()) {
    f.choices.emplace_back("volume: PulseAudio default sink");
  } else {
    f.choices.emplace_back("volume: absent (no PulseAudio server: " + reached.error().text +
                           "), connects when one answers");
  }
  f.soundVolume = std::move(pulse);

  if (!display.empty()) {
    auto x11 = std::make_shared<linux_::X11DisplayPower>(display);
    // The backend is asked before it is stored. One that cannot reach its server goes away with
    // this block, and the absent one takes its place.
    if (auto reached = x11->reachable()) {
      f.choices.emplace_back("display sleep: X11 " + x11->method());
      f.displayPower = std::move(x11);
    } else {
      noX = reached.error().text;
    }
  }
  if (!f.displayPower) {
    f.displayPower = std::make_shared<absent::AbsentDisplayPower>(noX);
    f.choices.emplace_back("display sleep: absent (" + noX + ")");
  }

  f.autostart = std::make_shared<linux_::XdgAutostart>();
  f.choices.emplace_back("login item: XDG autostart");
  // X11 grants both permissions to every client of a server that answers; without one
  // nothing can be recorded or controlled.
  if (xServer) {
    f.permissions = std::make_shared<linux_::X11Permissions>();
    f.choices.emplace_back("permissions: X11 (granted)");
  } else {
    // Here noX is the text of the latest failure: if the display system did not open, it comes
    // from the display sleep check when that failed too, else from the display system.
    f.permissions = std::make_shared<absent::AbsentPermissions>(noX);
    f.choices.emplace_back("permissions: absent (" + noX + ")");
  }
  // The description is read first, since the move leaves the local pointer empty; the same order
  // holds for the decoder below.
  auto compression = std::make_shared<linux_::FfmpegVideoCompression>();
  f.choices.emplace_back("video compression: " + compression->description());
  f.videoCompression = std::move(compression);

  if (!display.empty()) {
    // probe() returns the backend itself, so what was checked is also what is used.
    if (auto capture = linux_::X11ScreenCapture::probe(display)) {
      f.screenCapture = std::move(*capture);
      f.choices.emplace_back("screen capture: X11 XShm + DAMAGE on " + display);
    } else {
      noX = capture.error().text;
    }
  }
  if (!f.screenCapture) {
    f.screenCapture = std::make_shared<absent::AbsentScreenCapture>(noX);
    f.choices.emplace_back("screen capture: absent (" + noX + ")");
  }

  if (auto sound = linux_::PulseAudioCapture::probe()) {
    f.audioCapture = std::move(*sound);
    f.choices.emplace_back("audio capture: PulseAudio through a capture sink");
  } else {
    f.audioCapture = std::make_shared<linux_::PulseAudioCapture>();
    f.choices.emplace_back("audio capture: absent (no PulseAudio server: " + sound.error().text +
                           "), connects at the next start");
  }
  if (!display.empty()) {
    if (auto pointer = linux_::X11Pointer::open(display, f.displays)) {
      f.pointer = std::move(*pointer);
      f.choices.emplace_back("pointer: X11 XQueryPointer + XFIXES cursor on " + display);
    } else {
      noX = pointer.error().text;
    }
  }
  if (!f.pointer) {
    f.pointer = std::make_shared<absent::AbsentPointer>(noX);
    f.choices.emplace_back("pointer: absent (" + noX + ")");
  }
  if (!display.empty()) {
    if (auto injection = linux_::X11InputInjection::open(display, f.displays)) {
      f.inputInjection = std::move(*injection);
      f.choices.emplace_back("input injection: X11 XTEST on " + display);
    } else {
      noX = injection.error().text;
    }
  }
  if (!f.inputInjection) {
    // This absent backend takes no reason, so the choice line is where the reason is told.
    f.inputInjection = std::make_shared<absent::AbsentInputInjection>();
    f.choices.emplace_back("input injection: absent (" + noX + ")");
  }
  if (!display.empty()) {
    if (auto tap = linux_::X11EventTap::open(display, f.displays)) {
      f.eventTap = std::move(*tap);
      f.choices.emplace_back("input capture: X11 XInput2 raw events and grabs on " + display);
    } else {
      noX = tap.error().text;
    }
  }
  if (!f.eventTap) {
    f.eventTap = std::make_shared<absent::AbsentEventTap>(noX);
    f.choices.emplace_back("input capture: absent (" + noX + ")");
  }

  auto decoding = std::make_shared<linux_::FfmpegVideoDecoding>();
  f.choices.emplace_back("video decoding: " + decoding->description());
  f.videoDecoding = std::move(decoding);
  // Without a server the player stays silent and starts once one answers.
  f.audioPlayback = std::make_shared<linux_::PulseAudioPlayback>();
  // Only the text depends on this probe; the player was made before it and stays in place either
  // way.
  auto server = linux_::PulseAudioPlayback::probe();
  f.choices.emplace_back(server.ok() ? "audio playback: PulseAudio"
                                     : "audio playback: silent (no PulseAudio server: " +
                                           server.error().text + "), plays when one answers");
  // Needs the settings store from the first step, through f.defaults because the local pointer was
  // moved from, and adds its own line to the choices.
  f.updates = makeUpdateEngine(env, f.defaults, f.choices);
  return f;
}

}  // namespace orv::platform
