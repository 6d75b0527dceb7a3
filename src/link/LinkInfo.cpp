/*
 * Formats a link speed for display and maps the platform's interface type to a link kind.
 */
#include "link/LinkInfo.h"

#include <cmath>

#include "base/Numbers.h"

namespace orv::link {

std::optional<std::string> LinkInfo::speedText() const {
  if (speedBitsPerSecond == 0) return std::nullopt;
  double g = static_cast<double>(speedBitsPerSecond) / 1e9;
  // Whole gigabits print without a decimal, others with one: 2500000000 gives g = 2.5 and "2.5
  // Gbit/s"; 100000000 gives 0.1 and falls through to "100 Mbit/s".
  if (g >= 1) return base::formatFixed(g, std::floor(g) == g ? 0 : 1) + " Gbit/s";
  return base::formatFixed(static_cast<double>(speedBitsPerSecond) / 1e6, 0) + " Mbit/s";
}

LinkKind LinkInfo::kindOf(const platform::NetworkInterface& interface) {
  switch (interface.type) {
    case platform::InterfaceType::thunderbolt:
      return LinkKind::thunderbolt;
    case platform::InterfaceType::wifi:
      return LinkKind::wifi;
    case platform::InterfaceType::wiredEthernet:
      return LinkKind::ethernet;
    case platform::InterfaceType::loopback:
    case platform::InterfaceType::other:
      return LinkKind::other;
  }
  return LinkKind::other;
}

}  // namespace orv::link
