#pragma once
// What one connection runs over: the interface that holds its local address, that
// interface's kind and link speed, and both addresses. Taken fresh on every read from the
// socket's endpoints and the platform's interface list.

#include <cstdint>
#include <optional>
#include <string>

#include "base/AsioTcp.h"

#include "link/LinkKind.h"
#include "platform/NetworkInterfaces.h"

namespace orv::link {

struct LinkInfo {
  LinkKind kind = LinkKind::other;
  std::string interfaceName;
  std::uint64_t speedBitsPerSecond = 0;  // 0 when unknown
  std::string localAddress;              // without zone
  std::string remoteAddress;             // without zone

  // "1 Gbit/s", "2.5 Gbit/s", "10 Gbit/s", "100 Mbit/s"; nothing for speed 0.
  std::optional<std::string> speedText() const;

  // A connection's link. Without endpoints (not connected, or already closed) every field
  // keeps its default; an address no interface holds leaves kind, name and speed so.
  static LinkInfo forConnection(const std::optional<asio::ip::tcp::endpoint>& local,
                                const std::optional<asio::ip::tcp::endpoint>& remote,
                                const platform::NetworkInterfaces& interfaces);

  static LinkKind kindOf(const platform::NetworkInterface& interface);
  // The address in text form without its IPv6 zone; an IPv4 address that arrives mapped
  // into IPv6 reads as plain IPv4.
  static std::string host(const asio::ip::address& address);

  bool operator==(const LinkInfo&) const = default;
};

}  // namespace orv::link
