#include <memory>

#include "platform/Facilities.h"
#include "platform/linux/JsonFileDefaults.h"
#include "platform/linux/Syslog.h"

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
  return f;
}

}  // namespace orv::platform
