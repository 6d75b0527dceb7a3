#pragma once
// The peer list of one browse result set, and the order in which the dialler tries a
// peer's endpoints. Pure functions: Discovery feeds them, the tests drive them directly.

#include <optional>
#include <string_view>
#include <vector>

#include "link/DiscoveredPeer.h"
#include "platform/DnsSd.h"
#include "platform/NetworkInterfaces.h"

namespace orv::link::internal {

// Builds the list from scratch: results without a readable TXT record, without "id" or
// with `myID` are skipped; results of one id merge into one peer (endpoints appended,
// interfaces by name); every text is cleaned; sorted by name (stable). `interfaces` is
// this machine's interface list, for the kind of each result's interface.
std::vector<DiscoveredPeer> peersFrom(const std::vector<platform::DnsSdResult>& results,
                                      std::string_view myID,
                                      const std::vector<platform::NetworkInterface>& interfaces);

struct DialAttempt {
  platform::DnsSdEndpoint endpoint;
  std::optional<platform::NetworkInterface> interface;  // required interface; none: any
  double timeoutSeconds;

  bool operator==(const DialAttempt&) const = default;
};

// Per attempt, and for the last one, which may also have to wait out the connection's
// own time-out.
constexpr double kAttemptTimeout = 3.0;
constexpr double kLastAttemptTimeout = 6.0;

// Every endpoint over the preferred interface (if the peer has one), then every endpoint
// over any interface, each in the order of `endpoints`.
std::vector<DialAttempt> dialPlan(const DiscoveredPeer& peer);

}  // namespace orv::link::internal
