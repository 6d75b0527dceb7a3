/*
 * Searches the list twice, so that a display match late in it still beats an earlier main flag.
 */
#include "stream/receiver/StreamWindow.h"

namespace orv::stream {

std::optional<std::size_t> chooseScreen(std::span<const ScreenCandidate> screens,
                                        platform::DisplayId primary) {
  if (screens.empty()) return std::nullopt;
  // 0 would match the screens that show no known display.
  if (primary != 0) {
    for (std::size_t i = 0; i < screens.size(); ++i) {
      if (screens[i].display == primary) return i;
    }
  }
  for (std::size_t i = 0; i < screens.size(); ++i) {
    if (screens[i].main) return i;
  }
  return 0;
}

}  // namespace orv::stream
