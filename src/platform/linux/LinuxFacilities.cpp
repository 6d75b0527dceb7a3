#include <memory>

#include "platform/Facilities.h"
#include "platform/linux/Syslog.h"
#include "platform/sim/MemoryDefaults.h"

namespace orv::platform {

Facilities makeFacilities(const Environment& env) {
  if (env.forceSim()) {
    Facilities f = makeSimFacilities();
    for (auto& line : f.choices) line += " [ORV_PLATFORM=sim]";
    return f;
  }
  Facilities f;
  // TODO(#2): the JSON file store replaces this in-memory one.
  f.defaults = std::make_shared<sim::MemoryDefaults>();
  f.choices.emplace_back("defaults: sim (in memory)");
  f.systemLog = std::make_shared<linux_::Syslog>();
  f.choices.emplace_back("system log: syslog");
  return f;
}

}  // namespace orv::platform
