/*
 * Picks a link for a peer from the interfaces it was seen on, and compares peers. Both link
 * functions classify interfaces with LinkInfo::kindOf(), but only bestLink() heeds demoLink.
 */
#include "link/DiscoveredPeer.h"

#include <algorithm>

#include "link/LinkInfo.h"

namespace orv::link {

LinkKind DiscoveredPeer::bestLink() const {
  if (demoLink) return *demoLink;
  auto any = [&](LinkKind kind) {
    return std::any_of(interfaces.begin(), interfaces.end(),
                       [&](const platform::NetworkInterface& i) { return LinkInfo::kindOf(i) == kind; });
  };
  // The kinds form the outer loop, so rank beats position: with Wi-Fi listed before Ethernet, the
  // answer is still ethernet. A peer without interfaces ends up as other.
  for (LinkKind kind : {LinkKind::thunderbolt, LinkKind::ethernet, LinkKind::wifi}) {
    if (any(kind)) return kind;
  }
  return LinkKind::other;
}

std::optional<platform::NetworkInterface> DiscoveredPeer::preferredInterface() const {
  for (LinkKind kind : {LinkKind::thunderbolt, LinkKind::ethernet}) {
    auto it = std::find_if(interfaces.begin(), interfaces.end(),
                           [&](const platform::NetworkInterface& i) { return LinkInfo::kindOf(i) == kind; });
    if (it != interfaces.end()) return *it;
  }
  return std::nullopt;
}

bool DiscoveredPeer::operator==(const DiscoveredPeer& other) const {
  // Names are compared in sequence, so the same interfaces in another order make two peers
  // unequal.
  auto names = [](const DiscoveredPeer& p) {
    std::vector<std::string> out;
    for (const auto& i : p.interfaces) out.push_back(i.name);
    return out;
  };
  return id == other.id && name == other.name && displayAvailable == other.displayAvailable &&
         remoteStart == other.remoteStart && busy == other.busy && sending == other.sending &&
         encrypted == other.encrypted && version == other.version && names(*this) == names(other);
}

}  // namespace orv::link
