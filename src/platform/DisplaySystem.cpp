/*
 * Both lookups scan a list asked for anew on each call; without a match they give nothing or 0.
 */
#include "platform/DisplaySystem.h"

namespace orv::platform {

std::optional<DisplayInfo> DisplaySystem::display(DisplayId id) {
  for (auto& d : onlineDisplays()) {
    if (d.id == id) return d;
  }
  return std::nullopt;
}

DisplayId DisplaySystem::mainDisplay() {
  for (const auto& d : onlineDisplays()) {
    if (d.main) return d.id;
  }
  return 0;
}

}  // namespace orv::platform
