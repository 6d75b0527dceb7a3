#pragma once
// What the process was started with, as far as backend selection cares.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orv::platform {

struct Environment {
  std::map<std::string, std::string, std::less<>> vars;

  static Environment fromProcess();
  std::optional<std::string> get(std::string_view name) const;
  // ORV_PLATFORM=sim: every facility uses its sim backend (tests, headless runs).
  bool forceSim() const;
  // ORV_DISPLAYS=sim: the display system alone is the sim one (the self test's runs against
  // the simulated display system); everything else stays real.
  bool simDisplays() const;
};

}  // namespace orv::platform
