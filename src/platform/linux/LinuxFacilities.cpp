#include <memory>

#include "platform/Facilities.h"
#include "platform/linux/AvahiDnsSd.h"
#include "platform/linux/JsonFileDefaults.h"
#include "platform/linux/SysfsNetworkInterfaces.h"
#include "platform/linux/LocaleLanguages.h"
#include "platform/linux/Syslog.h"
#include "platform/linux/X11DisplaySystem.h"
#include "platform/sim/SimDisplaySystem.h"

namespace orv::platform {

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
  if (auto display = env.get("DISPLAY"); display && !display->empty()) {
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
  return f;
}

}  // namespace orv::platform
