#include <memory>

#include "platform/Facilities.h"
#include "platform/linux/AvahiDnsSd.h"
#include "platform/linux/DmiMachineFacts.h"
#include "platform/linux/FfmpegHardwareDecoders.h"
#include "platform/linux/FfmpegVideoCompression.h"
#include "platform/linux/JsonFileDefaults.h"
#include "platform/linux/LinuxPower.h"
#include "platform/linux/LocaleLanguages.h"
#include "platform/linux/PulseAudioCapture.h"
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
#include "platform/sim/SimAudioCapture.h"
#include "platform/sim/SimDisplayPower.h"
#include "platform/sim/SimDisplaySystem.h"
#include "platform/sim/SimScreenCapture.h"
#include "platform/sim/SimSoundVolume.h"

namespace orv::platform {
namespace {

// Without an X server there is no pointer to report and nowhere to post input.
class AbsentPointer final : public Pointer {
 public:
  std::optional<Point> location() override { return std::nullopt; }
  std::uint64_t imageSerial() override { return 0; }
  std::optional<PointerImage> image() override { return std::nullopt; }
  base::Status warp(Point) override { return base::makeError(base::Errc::unavailable, "no pointer"); }
};

class AbsentInputInjection final : public InputInjection {
 public:
  void postKey(const KeyInput&) override {}
  void postMouse(const MouseInput&) override {}
  void postScroll(const ScrollInput&) override {}
};

class AbsentEventTap final : public EventTap {
 public:
  explicit AbsentEventTap(std::string why) : why_(std::move(why)) {}
  base::Result<std::unique_ptr<EventTapSession>> start(std::function<void(const TapEvent&)>) override {
    return base::makeError(base::Errc::unavailable, why_);
  }
  std::optional<TapEvent> windowKey(bool, std::uint32_t, std::uint32_t, bool) override {
    return std::nullopt;
  }

 private:
  std::string why_;
};

}  // namespace

Facilities makeFacilities(const Environment& env) {
  if (env.forceSim()) {
    Facilities f = makeSimFacilities();
    for (auto& line : f.choices) line += " [ORV_PLATFORM=sim]";
    return f;
  }
  Facilities f;
  auto defaults = std::make_shared<linux_::JsonFileDefaults>(linux_::JsonFileDefaults::standardFile(env));
  f.choices.emplace_back("defaults: JSON file " + defaults->file().string());
  f.defaults = std::move(defaults);
  f.systemLog = std::make_shared<linux_::Syslog>();
  f.choices.emplace_back("system log: syslog");
  const auto display = env.get("DISPLAY");  // read once for every X11 backend below
  if (display && !display->empty()) {
    if (auto x11 = linux_::X11DisplaySystem::open(*display)) {
      f.choices.emplace_back("displays: X11 RandR (" + (*x11)->serverName() + ")");
      f.displays = std::move(*x11);
    } else {
      f.choices.emplace_back("displays: sim (" + x11.error().text + ")");
    }
  } else {
    f.choices.emplace_back("displays: sim (no DISPLAY)");
  }
  if (!f.displays) f.displays = std::make_shared<sim::SimDisplaySystem>();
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
  // One bus connection serves the backlight, the inhibitors and the lid.
  auto logind = std::make_shared<linux_::Logind>();
  f.backlight = std::make_shared<linux_::SysfsBacklight>(logind);
  f.choices.emplace_back("brightness: sysfs backlight through logind");
  if (auto pulse = std::make_shared<linux_::PulseSoundVolume>(); pulse->reachable()) {
    f.soundVolume = pulse;
    f.choices.emplace_back("volume: PulseAudio default sink");
  } else {
    f.soundVolume = std::make_shared<sim::SimSoundVolume>();
    f.choices.emplace_back("volume: sim (no PulseAudio server)");
  }
  if (display && !display->empty()) {
    if (auto x11 = std::make_shared<linux_::X11DisplayPower>(*display); x11->reachable()) {
      f.choices.emplace_back("display sleep: X11 " + x11->method());
      f.displayPower = std::move(x11);
    } else {
      f.choices.emplace_back("display sleep: sim (the X server does not answer)");
    }
  } else {
    f.choices.emplace_back("display sleep: sim (no DISPLAY)");
  }
  if (!f.displayPower) f.displayPower = std::make_shared<sim::SimDisplayPower>();
  f.power = std::make_shared<linux_::LinuxPower>(logind);
  f.choices.emplace_back("power: logind inhibitors, /sys/class/power_supply");
  f.autostart = std::make_shared<linux_::XdgAutostart>();
  f.choices.emplace_back("login item: XDG autostart");
  f.permissions = std::make_shared<linux_::X11Permissions>();
  f.choices.emplace_back("permissions: X11 (granted)");
  auto compression = std::make_shared<linux_::FfmpegVideoCompression>();
  f.choices.emplace_back("video compression: " + compression->description());
  f.videoCompression = std::move(compression);
  if (!display || display->empty()) {
    f.screenCapture = std::make_shared<sim::SimScreenCapture>(1920, 1080);
    f.choices.emplace_back("screen capture: sim (no DISPLAY)");
  } else if (auto capture = linux_::X11ScreenCapture::probe(*display); !capture.ok()) {
    f.screenCapture = std::make_shared<sim::SimScreenCapture>(1920, 1080);
    f.choices.emplace_back("screen capture: sim (" + capture.error().text + ")");
  } else {
    f.screenCapture = std::move(*capture);
    f.choices.emplace_back("screen capture: X11 XShm + DAMAGE on " + *display);
  }
  if (auto sound = linux_::PulseAudioCapture::probe(); sound.ok()) {
    f.audioCapture = std::move(*sound);
    f.choices.emplace_back("audio capture: PulseAudio through a capture sink");
  } else {
    f.audioCapture = std::make_shared<sim::SimAudioCapture>();
    f.choices.emplace_back("audio capture: sim (no PulseAudio: " + sound.error().text + ")");
  }
  if (!display || display->empty()) {
    f.choices.emplace_back("pointer: none (no DISPLAY)");
    f.choices.emplace_back("input injection: none (no DISPLAY)");
  } else {
    if (auto pointer = linux_::X11Pointer::open(*display, f.displays); pointer.ok()) {
      f.pointer = std::move(*pointer);
      f.choices.emplace_back("pointer: X11 XQueryPointer + XFIXES cursor on " + *display);
    } else {
      f.choices.emplace_back("pointer: none (" + pointer.error().text + ")");
    }
    if (auto injection = linux_::X11InputInjection::open(*display, f.displays); injection.ok()) {
      f.inputInjection = std::move(*injection);
      f.choices.emplace_back("input injection: X11 XTEST on " + *display);
    } else {
      f.choices.emplace_back("input injection: none (" + injection.error().text + ")");
    }
  }
  if (display && !display->empty()) {
    if (auto tap = linux_::X11EventTap::open(*display, f.displays); tap.ok()) {
      f.eventTap = std::move(*tap);
      f.choices.emplace_back("input capture: X11 XInput2 raw events and grabs on " + *display);
    } else {
      f.eventTap = std::make_shared<AbsentEventTap>(tap.error().text);
      f.choices.emplace_back("input capture: none (" + tap.error().text + ")");
    }
  } else {
    f.eventTap = std::make_shared<AbsentEventTap>("no DISPLAY");
    f.choices.emplace_back("input capture: none (no DISPLAY)");
  }
  if (!f.pointer) f.pointer = std::make_shared<AbsentPointer>();
  if (!f.inputInjection) f.inputInjection = std::make_shared<AbsentInputInjection>();
  return f;
}

}  // namespace orv::platform
