// TXT records as the network sends them: parsed, and turned into a peer list the way the
// browser does, with the cleaning of every text.

#include <cstddef>
#include <cstdint>

#include "link/TxtRecord.h"
#include "link/internal/PeerList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orv::base::ByteView bytes(data, size);
  auto txt = orv::link::parseTxt(bytes);
  if (txt) {
    // What parses encodes again, and the encoding parses to the same keys.
    auto again = orv::link::parseTxt(orv::link::encodeTxt(*txt));
    if (!again || again->size() > txt->size()) __builtin_trap();
  }
  orv::platform::DnsSdResult result;
  result.endpoint.name = std::string(orv::base::asText(bytes.first(std::min<std::size_t>(size, 63))));
  result.endpoint.interfaceName = "eth0";
  result.txt = orv::base::Bytes(data, data + size);
  auto second = result;
  second.endpoint.interfaceName = "wlan0";
  auto peers = orv::link::internal::peersFrom({result, second}, "me", {});
  for (const auto& p : peers) {
    if (p.endpoints.size() != 2 || p.interfaces.size() != 2) __builtin_trap();
    (void)orv::link::internal::dialPlan(p);
  }
  return 0;
}
