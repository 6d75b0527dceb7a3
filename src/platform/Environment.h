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
};

}  // namespace orv::platform
