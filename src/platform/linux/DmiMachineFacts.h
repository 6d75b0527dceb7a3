#pragma once
// Machine facts from the firmware's DMI tables as the kernel shows them
// (/sys/class/dmi/id), the pretty host name from /etc/machine-info, the host name, and the
// system's name and version from os-release. The paths can be replaced for tests with a
// fixture tree.

#include <filesystem>

#include "platform/MachineFacts.h"

namespace orv::platform::linux_ {

class DmiMachineFacts final : public MachineFacts {
 public:
  explicit DmiMachineFacts(std::filesystem::path dmiRoot = "/sys/class/dmi/id",
                           std::filesystem::path machineInfo = "/etc/machine-info",
                           std::filesystem::path osRelease = "/etc/os-release");

  // DMI product_name.
  std::optional<std::string> hardwareModel() override;
  // DMI has no field for the marketing name: vendors put it into product_version (Lenovo,
  // whose product_name is a type code such as 20XW0055GE) or into product_name (most
  // others). The first of the two that reads like a name (a letter and a blank, and not a
  // placeholder such as "To Be Filled By O.E.M.") is taken; a bare identifier such as
  // MacBookPro18,1 or a version such as 1.0 is not.
  std::optional<std::string> productName() override;
  // PRETTY_HOSTNAME of /etc/machine-info (what hostnamectl sets).
  std::optional<std::string> prettyHostName() override;
  // gethostname(2).
  std::optional<std::string> hostName() override;
  // PRETTY_NAME of os-release, else NAME and VERSION; without the file (it moves to
  // /usr/lib/os-release on some systems, which is read next) the kernel's name and release.
  std::optional<std::string> systemVersion() override;

 private:
  std::optional<std::string> field(const char* name) const;

  std::filesystem::path dmiRoot_;
  std::filesystem::path machineInfo_;
  std::filesystem::path osRelease_;
};

}  // namespace orv::platform::linux_
