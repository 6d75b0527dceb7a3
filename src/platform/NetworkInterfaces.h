#pragma once
// The machine's network interfaces as the link needs them: name, kind of medium, link
// speed and addresses. The link classification turns an interface into a LinkKind; the
// dialler picks the preferred interface by it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::platform {

enum class InterfaceType {
  thunderbolt,    // a network link over a Thunderbolt cable
  wifi,           // wireless LAN
  wiredEthernet,  // a physical Ethernet port
  loopback,
  other,  // virtual, tunnel, cellular, unknown
};

struct NetworkInterface {
  std::string name;  // "eth0", "wlan0", "thunderbolt0"
  unsigned index = 0;
  InterfaceType type = InterfaceType::other;
  bool up = false;
  std::uint64_t speedBitsPerSecond = 0;  // 0 when unknown
  // IPv4 and IPv6 addresses in text form, without a zone ("192.168.1.5", "fe80::1").
  std::vector<std::string> addresses;

  bool operator==(const NetworkInterface&) const = default;
};

class NetworkInterfaces {
 public:
  virtual ~NetworkInterfaces() = default;

  // Every interface in the system's order. Any thread; reads the system each time.
  virtual std::vector<NetworkInterface> list() const = 0;

  // The interface of that name; nothing when the system does not know it.
  std::optional<NetworkInterface> find(std::string_view name) const;
  // The interface holding this address (text without zone); for an IPv6 link-local address
  // `scopeId` (the interface index) decides. Nothing when no interface holds it.
  std::optional<NetworkInterface> holding(std::string_view address, unsigned scopeId = 0) const;
};

}  // namespace orv::platform
