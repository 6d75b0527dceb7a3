#include <memory>

#include "platform/Facilities.h"
#include "platform/sim/CapturedSystemLog.h"
#include "platform/sim/FixedLanguages.h"
#include "platform/sim/FixedNetworkInterfaces.h"
#include "platform/sim/MemoryDefaults.h"
#include "platform/sim/SimDisplaySystem.h"
#include "platform/sim/SimDnsSd.h"

namespace orv::platform {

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
  return f;
}

}  // namespace orv::platform
