/*
 * Tests the Debian package installer without touching the system's packages, by pointing it at
 * small shell scripts. One test covers the decision whether a program file can be updated this
 * way, the other how the prompt's exit status becomes an outcome and which command line it was
 * given.
 */
#include "platform/linux/PackageInstaller.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/Files.h"
#include "support/TestSupport.h"

namespace orv::platform::linux_ {
namespace {

namespace fs = std::filesystem;
using Kind = InstallOutcome::Kind;

// Stand-ins for pkexec, apt-get and dpkg-query: each writes its arguments, one a line,
// to "<name>.args" and exits with the status the test gave it.
class PackageInstallerTest : public testing::Test {
 protected:
  fs::path program(const std::string& name, int status) {
    const fs::path path = dir_ / name;
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << (dir_ / (name + ".args")).string()
                        << "\"\nexit " << status << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }
  // The record outlives a run, so this shows the latest call of that script.
  std::string argsOf(const std::string& name) {
    return base::readTextFile(dir_ / (name + ".args"), 4096).valueOr("<not run>");
  }
  // Writes the program file and all three scripts anew, so a test can change exit statuses from
  // call to call.
  DebianPackageInstaller installer(int pkexecStatus, int dpkgQueryStatus) {
    std::ofstream(executable_) << "program";
    return DebianPackageInstaller(executable_, {program("pkexec", pkexecStatus), program("apt-get", 0),
                                                program("dpkg-query", dpkgQueryStatus)});
  }

  test::TempDir dir_;
  fs::path executable_ = dir_ / "orvelline";
};

TEST_F(PackageInstallerTest, FitsOnlyAProgramThatAPackageOwns) {
  EXPECT_TRUE(installer(0, 0).fits());
  // The path is expected in canonical form, with symbolic links resolved.
  EXPECT_EQ(argsOf("dpkg-query"), "--search\n" + fs::canonical(executable_).string() + "\n");
  EXPECT_FALSE(installer(0, 1).fits());

  // dpkg-query would say yes here, so the refusal can only come from the missing prompt program.
  // In the next case only the executable is missing.
  DebianPackageInstaller withoutPrompt(
      executable_, {dir_ / "missing-pkexec", program("apt-get", 0), program("dpkg-query", 0)});
  EXPECT_FALSE(withoutPrompt.fits());
  DebianPackageInstaller withoutProgram(
      dir_ / "gone", {program("pkexec", 0), program("apt-get", 0), program("dpkg-query", 0)});
  EXPECT_FALSE(withoutProgram.fits());
}

TEST_F(PackageInstallerTest, InstallsThroughThePrivilegePromptAndTellsCancelFromFailure) {
  struct Case {
    int pkexecStatus;
    Kind expected;
  };
  // 126 is how pkexec reports a dismissed prompt, so it counts as the user's choice. 127 and 100
  // are failures, and their text must carry the number.
  const Case cases[] = {
      {0, Kind::installed}, {126, Kind::cancelled}, {127, Kind::failed}, {100, Kind::failed}};
  const fs::path package = dir_ / "orvelline update.deb";  // a blank stays one argument
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pkexecStatus);
    auto outcome = installer(c.pkexecStatus, 0).install(package);
    EXPECT_EQ(outcome.kind, c.expected);
    if (c.expected == Kind::failed) {
      EXPECT_NE(outcome.text.find(std::to_string(c.pkexecStatus)), std::string::npos);
    }
    EXPECT_EQ(argsOf("pkexec"),
              (dir_ / "apt-get").string() + "\ninstall\n--yes\n--no-remove\n" + package.string() + "\n");
  }
  // A relative path is refused even though pkexec would return 0.
  EXPECT_EQ(installer(0, 0).install("relative.deb").kind, Kind::failed);
}

}  // namespace
}  // namespace orv::platform::linux_
