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

namespace orv::platform::linux_ {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxAttributeBytes = 4096;  // a sysfs attribute is at most a page

std::string attribute(const fs::path& file) {
  auto text = base::readTextFile(file, kMaxAttributeBytes);
  if (!text) return {};
  std::string value = *text;
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
  return value;
}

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
  std::string uevent = attribute(dir / "uevent");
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
  auto type = base::parseInt(attribute(dir / "type"));
  if (type == ARPHRD_LOOPBACK) return InterfaceType::loopback;
  // A port of a physical device; bridges, veth pairs, bonds and tunnels have no device.
  if (type == ARPHRD_ETHER && pathExists(dir / "device")) return InterfaceType::wiredEthernet;
  return InterfaceType::other;
}

// "speed" is in Mbit/s; -1 or an error (a link that is down) means unknown.
std::uint64_t speedOf(const fs::path& dir) {
  auto mbit = base::parseInt(attribute(dir / "speed"));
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

NetworkInterface SysfsNetworkInterfaces::describe(std::string_view name) const {
  NetworkInterface out;
  if (!plainName(name)) return out;
  fs::path dir = classNet_ / std::string(name);
  out.type = typeOf(dir, name);
  out.speedBitsPerSecond = speedOf(dir);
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
