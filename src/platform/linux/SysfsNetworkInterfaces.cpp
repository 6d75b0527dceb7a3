#include "platform/linux/SysfsNetworkInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>

#include <algorithm>
#include <memory>

#include "base/Files.h"
#include "base/Numbers.h"
#include "platform/linux/internal/Sysfs.h"

namespace orv::platform::linux_ {
namespace {

namespace fs = std::filesystem;

using internal::sysfsAttribute;

bool pathExists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// The driver's name: the last component of the device/driver link.
std::string driverName(const fs::path& dir) {
  std::error_code ec;
  fs::path target = fs::read_symlink(dir / "device" / "driver", ec);
  return ec ? std::string() : target.filename().string();
}

bool devtypeIs(const fs::path& dir, std::string_view devtype) {
  std::string uevent = sysfsAttribute(dir / "uevent");
  std::string wanted = "DEVTYPE=" + std::string(devtype);
  std::size_t at = 0;
  while (at < uevent.size()) {
    std::size_t end = uevent.find('\n', at);
    if (end == std::string::npos) end = uevent.size();
    if (std::string_view(uevent).substr(at, end - at) == wanted) return true;
    at = end + 1;
  }
  return false;
}

InterfaceType typeOf(const fs::path& dir, std::string_view name) {
  // thunderbolt-net names its interfaces thunderbolt<N>; the driver link says it too.
  if (name.rfind("thunderbolt", 0) == 0 || driverName(dir) == "thunderbolt-net")
    return InterfaceType::thunderbolt;
  if (pathExists(dir / "wireless") || pathExists(dir / "phy80211") || devtypeIs(dir, "wlan"))
    return InterfaceType::wifi;
  auto type = base::parseInt(sysfsAttribute(dir / "type"));
  if (type == ARPHRD_LOOPBACK) return InterfaceType::loopback;
  // A port of a physical device; bridges, veth pairs, bonds and tunnels have no device.
  if (type == ARPHRD_ETHER && pathExists(dir / "device")) return InterfaceType::wiredEthernet;
  return InterfaceType::other;
}

// The devices a bridge, bond or VLAN sits on: its "lower_<name>" links, and the ports in a
// bridge's "brif" folder (older kernels have only these).
std::vector<std::string> lowerDevices(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::string file = entry.path().filename().string();
    if (file.rfind("lower_", 0) == 0 && file.size() > 6) names.push_back(file.substr(6));
  }
  for (const auto& entry : fs::directory_iterator(dir / "brif", ec)) {
    std::string port = entry.path().filename().string();
    if (std::find(names.begin(), names.end(), port) == names.end()) names.push_back(port);
  }
  std::sort(names.begin(), names.end());  // directory order is no order
  return names;
}

// Which of two media makes the better link for a device on top of both.
int rank(InterfaceType type) {
  switch (type) {
    case InterfaceType::thunderbolt:
      return 3;
    case InterfaceType::wiredEthernet:
      return 2;
    case InterfaceType::wifi:
      return 1;
    case InterfaceType::loopback:
    case InterfaceType::other:
      return 0;
  }
  return 0;
}

// "speed" is in Mbit/s; -1 or an error (a link that is down) means unknown.
std::uint64_t speedOf(const fs::path& dir) {
  auto mbit = base::parseInt(sysfsAttribute(dir / "speed"));
  if (!mbit || *mbit <= 0) return 0;
  return static_cast<std::uint64_t>(*mbit) * 1'000'000;
}

bool plainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string addressText(const sockaddr* addr) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(addr);
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) return text;
  } else if (addr->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(addr);
    if (::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text) != nullptr) return text;
  }
  return {};
}

struct IfaddrsFree {
  void operator()(ifaddrs* list) const { ::freeifaddrs(list); }
};

}  // namespace

SysfsNetworkInterfaces::SysfsNetworkInterfaces(fs::path classNet) : classNet_(std::move(classNet)) {}

NetworkInterface SysfsNetworkInterfaces::describe(std::string_view name) const { return describe(name, 0); }

NetworkInterface SysfsNetworkInterfaces::describe(std::string_view name, int depth) const {
  NetworkInterface out;
  if (!plainName(name)) return out;
  fs::path dir = classNet_ / std::string(name);
  out.type = typeOf(dir, name);
  out.speedBitsPerSecond = speedOf(dir);
  // A bridge, bond or VLAN has no medium of its own: it is what it sits on, the best of
  // its lower devices (a bridge over a cable and a VLAN over it are wired). A bridge of
  // virtual ports only stays `other`.
  if (out.type != InterfaceType::other || depth >= kMaxStackedDevices) return out;
  NetworkInterface best;
  for (const std::string& lower : lowerDevices(dir)) {
    NetworkInterface below = describe(lower, depth + 1);
    if (rank(below.type) > rank(best.type) ||
        (rank(below.type) == rank(best.type) && below.speedBitsPerSecond > best.speedBitsPerSecond)) {
      best = below;
    }
  }
  if (rank(best.type) > 0) {
    out.type = best.type;
    // A bond knows the sum of its links, a bridge often nothing: then the device's speed.
    if (out.speedBitsPerSecond == 0) out.speedBitsPerSecond = best.speedBitsPerSecond;
  }
  return out;
}

std::vector<NetworkInterface> SysfsNetworkInterfaces::list() const {
  ifaddrs* raw = nullptr;
  if (::getifaddrs(&raw) != 0) return {};
  std::unique_ptr<ifaddrs, IfaddrsFree> all(raw);
  std::vector<NetworkInterface> out;
  for (const ifaddrs* a = all.get(); a != nullptr; a = a->ifa_next) {
    if (a->ifa_name == nullptr) continue;
    std::string_view name = a->ifa_name;
    auto it = std::find_if(out.begin(), out.end(), [&](const NetworkInterface& i) { return i.name == name; });
    if (it == out.end()) {
      NetworkInterface made = describe(name);
      made.name = name;
      made.index = ::if_nametoindex(a->ifa_name);
      made.up = (a->ifa_flags & IFF_UP) != 0;
      if ((a->ifa_flags & IFF_LOOPBACK) != 0) made.type = InterfaceType::loopback;
      out.push_back(std::move(made));
      it = std::prev(out.end());
    }
    if (a->ifa_addr != nullptr) {
      std::string text = addressText(a->ifa_addr);
      if (!text.empty()) it->addresses.push_back(std::move(text));
    }
  }
  return out;
}

}  // namespace orv::platform::linux_
