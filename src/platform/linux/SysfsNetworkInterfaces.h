#pragma once
// Network interfaces from getifaddrs(3), with their medium and speed from sysfs
// (/sys/class/net/<name>/: "type", "speed", "wireless", "device"). A bridge, bond or VLAN
// (br0, bond0, eth0.10) takes the medium of its lower devices ("lower_<name>" links,
// "brif/" ports). The sysfs folder is a parameter so that tests classify a fixture tree.

#include <filesystem>
#include <string_view>

#include "platform/NetworkInterfaces.h"

namespace orv::platform::linux_ {

class SysfsNetworkInterfaces final : public NetworkInterfaces {
 public:
  explicit SysfsNetworkInterfaces(std::filesystem::path classNet = "/sys/class/net");

  std::vector<NetworkInterface> list() const override;

  // Type and speed of one interface as sysfs tells them (name, index and addresses are
  // left empty). A name that is not a plain file name is `other` with speed 0.
  NetworkInterface describe(std::string_view name) const;

 private:
  // Devices stacked deeper than this (a VLAN on a bond on a bridge ...) are not followed.
  static constexpr int kMaxStackedDevices = 4;
  NetworkInterface describe(std::string_view name, int depth) const;

  std::filesystem::path classNet_;
};

}  // namespace orv::platform::linux_
