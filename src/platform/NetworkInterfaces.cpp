/*
 * Searches a fresh list() on each call and returns a copy, which can go stale.
 */
#include "platform/NetworkInterfaces.h"

#include <algorithm>

namespace orv::platform {

std::optional<NetworkInterface> NetworkInterfaces::find(std::string_view name) const {
  for (auto& i : list()) {
    if (i.name == name) return i;
  }
  return std::nullopt;
}

std::optional<NetworkInterface> NetworkInterfaces::holding(std::string_view address, unsigned scopeId) const {
  auto interfaces = list();
  // A matching index wins without checking the address, as link-local addresses can repeat across
  // interfaces; an unknown index falls through to the address search.
  if (scopeId != 0) {
    for (auto& i : interfaces) {
      if (i.index == scopeId) return i;
    }
  }
  for (auto& i : interfaces) {
    if (std::find(i.addresses.begin(), i.addresses.end(), address) != i.addresses.end()) return i;
  }
  return std::nullopt;
}

}  // namespace orv::platform
