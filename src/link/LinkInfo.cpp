#include "link/LinkInfo.h"

#include <cmath>

#include "base/Numbers.h"

namespace orv::link {

std::optional<std::string> LinkInfo::speedText() const {
  if (speedBitsPerSecond == 0) return std::nullopt;
  double g = static_cast<double>(speedBitsPerSecond) / 1e9;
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

std::string LinkInfo::host(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
  }
  std::string text = address.to_string();
  return text.substr(0, text.find('%'));
}

LinkInfo LinkInfo::forConnection(const std::optional<asio::ip::tcp::endpoint>& local,
                                 const std::optional<asio::ip::tcp::endpoint>& remote,
                                 const platform::NetworkInterfaces& interfaces) {
  LinkInfo info;
  if (remote) info.remoteAddress = host(remote->address());
  if (!local) return info;
  info.localAddress = host(local->address());
  unsigned scope = 0;
  if (local->address().is_v6() && local->address().to_v6().is_link_local()) {
    scope = static_cast<unsigned>(local->address().to_v6().scope_id());
  }
  if (auto interface = interfaces.holding(info.localAddress, scope)) {
    info.interfaceName = interface->name;
    info.kind = kindOf(*interface);
    info.speedBitsPerSecond = interface->speedBitsPerSecond;
  }
  return info;
}

}  // namespace orv::link
