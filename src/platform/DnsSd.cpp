/*
 * Builds one-line log texts for discovery states and endpoints; both functions only format their
 * arguments and keep no state.
 */
#include "platform/DnsSd.h"

namespace orv::platform {

std::string describe(DnsSdState state, const std::string& detail) {
  std::string text;
  switch (state) {
    case DnsSdState::waiting:
      text = "waiting";
      break;
    case DnsSdState::ready:
      text = "ready";
      break;
    case DnsSdState::failed:
      text = "failed";
      break;
  }
  if (!detail.empty()) text += "(" + detail + ")";
  return text;
}

std::string describe(const DnsSdEndpoint& endpoint) {
  std::string text = endpoint.name + "." + endpoint.type + "." + endpoint.domain;
  if (endpoint.addresses.empty()) return text;
  const std::string& address = endpoint.addresses.front();
  // A numeric address with a colon is IPv6 and needs brackets to set the port apart: fe80::1%eth0
  // with port 4000 gives [fe80::1%eth0]:4000.
  bool v6 = address.find(':') != std::string::npos;
  return text + " (" + (v6 ? "[" + address + "]" : address) + ":" + std::to_string(endpoint.port) + ")";
}

}  // namespace orv::platform
