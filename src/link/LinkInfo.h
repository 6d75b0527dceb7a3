#pragma once
// What one connection runs over: the interface that holds its local address, that
// interface's kind and link speed, and both addresses. Taken fresh on every read from the
// socket's endpoints and the platform's interface list (internal::linkInfoFor).

#include <cstdint>
#include <optional>
#include <string>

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

  // A connection's link from its endpoints: link/internal/ConnectionLink.h.
  static LinkKind kindOf(const platform::NetworkInterface& interface);

  bool operator==(const LinkInfo&) const = default;
};

}  // namespace orv::link
