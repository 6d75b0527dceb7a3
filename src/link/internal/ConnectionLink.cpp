/*
 * Describes a connection by its two addresses and the network interface that holds the local one.
 */
#include "link/internal/ConnectionLink.h"

namespace orv::link::internal {

std::string hostText(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
  }
  std::string text = address.to_string();
  // Without a '%' find() gives npos, and substr() then keeps the whole text.
  return text.substr(0, text.find('%'));
}

LinkInfo linkInfoFor(const std::optional<asio::ip::tcp::endpoint>& local,
                     const std::optional<asio::ip::tcp::endpoint>& remote,
                     const platform::NetworkInterfaces& interfaces) {
  LinkInfo info;
  if (remote) info.remoteAddress = hostText(remote->address());
  if (!local) return info;
  info.localAddress = hostText(local->address());
  unsigned scope = 0;
  // Several interfaces can hold the same link-local address, so the lookup also needs the scope
  // id. It is read from the endpoint because hostText() has cut the zone off; other addresses pass
  // 0.
  if (local->address().is_v6() && local->address().to_v6().is_link_local()) {
    scope = static_cast<unsigned>(local->address().to_v6().scope_id());
  }
  if (auto interface = interfaces.holding(info.localAddress, scope)) {
    info.interfaceName = interface->name;
    info.kind = LinkInfo::kindOf(*interface);
    info.speedBitsPerSecond = interface->speedBitsPerSecond;
  }
  return info;
}

}  // namespace orv::link::internal
