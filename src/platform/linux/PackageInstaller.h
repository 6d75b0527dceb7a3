#pragma once
// The installers the update engine hands a verified package to, one per way the program
// can be installed. Only DebianPackageInstaller exists: a program that did not come from
// a Debian package (a build tree, a copied folder) cannot be updated in place.
//
// Thread: the update engine's worker; both calls block until what they ran has ended.

#include <filesystem>
#include <string>

namespace orv::platform::linux_ {

struct InstallOutcome {
  enum class Kind { installed, cancelled, failed };
  Kind kind = Kind::failed;
  std::string text;  // for failed: what went wrong
};

class PackageInstaller {
 public:
  virtual ~PackageInstaller() = default;
  // Whether this installer fits how the running program was installed.
  virtual bool fits() = 0;
  // Installs the package file (an absolute path).
  virtual InstallOutcome install(const std::filesystem::path& package) = 0;
};

// For a program whose executable belongs to a Debian package (dpkg-query -S): installs
// with "apt-get install --yes --no-remove <file>" through the desktop's privilege prompt
// (pkexec), so the user confirms with a password and can say no. Programs are started
// directly, never through a shell, with standard input and output on /dev/null.
class DebianPackageInstaller final : public PackageInstaller {
 public:
  struct Programs {
    std::filesystem::path pkexec = "/usr/bin/pkexec";
    std::filesystem::path aptGet = "/usr/bin/apt-get";
    std::filesystem::path dpkgQuery = "/usr/bin/dpkg-query";
  };

  // pkexec's exit status when the user dismissed its prompt.
  static constexpr int kPromptDismissed = 126;

  // `executable`: the running program's file; `programs`: where the three programs are.
  explicit DebianPackageInstaller(std::filesystem::path executable);
  DebianPackageInstaller(std::filesystem::path executable, Programs programs);

  bool fits() override;
  InstallOutcome install(const std::filesystem::path& package) override;

 private:
  std::filesystem::path executable_;
  Programs programs_;
};

}  // namespace orv::platform::linux_
