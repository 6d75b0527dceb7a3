/*
 * Builds the list of peers from service discovery results and plans how to connect to one. Results
 * that carry the same id are merged into a single peer that collects their endpoints and
 * interfaces. Received text is cleaned before it is stored or compared. The finished list is
 * sorted by name, and dialPlan() turns one peer's endpoints into an ordered series of attempts.
 */
#include "link/internal/PeerList.h"

#include <algorithm>
#include <map>
#include <string>

#include "base/Numbers.h"
#include "link/TxtRecord.h"
#include "model/DeviceInfo.h"

namespace orv::link::internal {

namespace {

using model::cleanedText;
using model::DeviceInfo;

// A missing key and an empty value look the same to the callers, so the flags compared with "1"
// are false in both cases.
std::string value(const TxtDictionary& txt, const std::string& key) {
  auto it = txt.find(key);
  return it == txt.end() ? std::string() : it->second;
}

// Missing or unparsable text gives 0.
std::int64_t decimal(const TxtDictionary& txt, const std::string& key) {
  return base::parseInt(value(txt, key)).value_or(0);
}

platform::NetworkInterface interfaceNamed(const std::string& name,
                                          const std::vector<platform::NetworkInterface>& interfaces) {
  auto it = std::find_if(interfaces.begin(), interfaces.end(), [&](const auto& i) { return i.name == name; });
  if (it != interfaces.end()) return *it;
  // Gone since the result came: known by name only.
  platform::NetworkInterface unknown;
  unknown.name = name;
  return unknown;
}

}  // namespace

std::vector<DiscoveredPeer> peersFrom(const std::vector<platform::DnsSdResult>& results,
                                      std::string_view myID,
                                      const std::vector<platform::NetworkInterface>& interfaces) {
  std::vector<DiscoveredPeer> peers;  // in the order first met
  std::map<std::string, std::size_t> byId;
  for (const auto& result : results) {
    if (!result.txt) continue;
    auto txt = parseTxt(*result.txt);
    if (!txt || txt->empty() || txt->count("id") == 0) continue;
    // Cleaned before the comparison and the lookup, so ids that differ only in dropped characters
    // count as one peer, and our own id is still recognized.
    std::string id = cleanedText(value(*txt, "id"), DeviceInfo::kMaxIdScalars);
    // An id of nothing but dropped characters identifies nobody.
    if (id.empty() || id == myID) continue;

    platform::DnsSdEndpoint endpoint = result.endpoint;
    endpoint.name = cleanedText(endpoint.name, DeviceInfo::kMaxNameScalars);
    endpoint.host = cleanedText(endpoint.host, DeviceInfo::kMaxModelNameScalars);

    // The map holds positions, not pointers, because `peers` may move its elements as it grows.
    // For the ids A, B, A, the third result finds position 0 and adds to the first peer.
    auto [slot, isNew] = byId.try_emplace(id, peers.size());
    if (isNew) {
      DiscoveredPeer p;
      p.id = id;
      p.name = cleanedText(value(*txt, "name"), DeviceInfo::kMaxNameScalars);
      // Falls back to the service's own name, already cleaned above.
      if (p.name.empty()) p.name = endpoint.name;
      p.model = cleanedText(value(*txt, "model"), DeviceInfo::kMaxModelScalars);
      p.modelName = cleanedText(value(*txt, "mname"), DeviceInfo::kMaxModelNameScalars);
      p.panelWidth = decimal(*txt, "pw");
      p.panelHeight = decimal(*txt, "ph");
      p.displayAvailable = value(*txt, "disp") == "1";
      p.remoteStart = value(*txt, "src") == "1";
      p.busy = value(*txt, "busy") == "1";
      peers.push_back(std::move(p));
    }
    // Taken only after the push_back above, which could otherwise leave the reference dangling.
    DiscoveredPeer& peer = peers[slot->second];
    // These follow the latest result of the peer.
    peer.version = cleanedText(value(*txt, "v"), DeviceInfo::kMaxAppVersionScalars);
    peer.encrypted = value(*txt, "sec") == "2";
    peer.sending = value(*txt, "sb") == "1";
    // Copied first, because the next line moves the endpoint away.
    std::string seenOn = endpoint.interfaceName;
    peer.endpoints.push_back(std::move(endpoint));
    bool known = std::any_of(peer.interfaces.begin(), peer.interfaces.end(),
                             [&](const auto& i) { return i.name == seenOn; });
    if (!seenOn.empty() && !known) peer.interfaces.push_back(interfaceNamed(seenOn, interfaces));
  }
  // Sorting has to wait until the loop is done, since it makes the positions in byId wrong. Peers
  // with equal names stay in the order first met.
  std::stable_sort(peers.begin(), peers.end(),
                   [](const DiscoveredPeer& a, const DiscoveredPeer& b) { return a.name < b.name; });
  return peers;
}

// Tries each endpoint over the preferred interface first, if there is one, and then each again
// with no interface fixed. Two endpoints with a preferred interface give four attempts, of which
// the first three use kAttemptTimeout and the fourth kLastAttemptTimeout.
std::vector<DialAttempt> dialPlan(const DiscoveredPeer& peer) {
  std::vector<DialAttempt> plan;
  if (auto preferred = peer.preferredInterface()) {
    for (const auto& e : peer.endpoints) plan.push_back({e, preferred, kAttemptTimeout});
  }
  for (const auto& e : peer.endpoints) plan.push_back({e, std::nullopt, kAttemptTimeout});
  // A peer without endpoints gives an empty plan, on which back() would be undefined.
  if (!plan.empty()) plan.back().timeoutSeconds = kLastAttemptTimeout;
  return plan;
}

}  // namespace orv::link::internal
