/*
 * Points the machine facts at files in a temporary directory instead of the real system ones and
 * checks what is read from them. The tests write DMI fields, a machine-info file or an os-release
 * file, then ask for the model, the names or the system version. Absent or empty entries must give
 * no value or the next best source.
 */
#include "platform/linux/DmiMachineFacts.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/TestSupport.h"

namespace orv::platform::linux_ {
namespace {

namespace fs = std::filesystem;

class DmiMachineFactsTest : public testing::Test {
 protected:
  void field(const std::string& name, const std::string& text) {
    // The directory appears only with the first field, so a test that writes none also covers a
    // missing directory.
    fs::create_directories(dmi);
    std::ofstream(dmi / name) << text;
  }
  // Declared first because the paths below are built from it, and members are initialised in
  // declaration order.
  test::TempDir dir;
  fs::path dmi = dir / "dmi";
  fs::path machineInfo = dir / "machine-info";
  fs::path osRelease = dir / "os-release";
  // Built before a test writes its files, so the values have to be read when asked for, not at
  // construction.
  DmiMachineFacts facts{dmi, machineInfo, osRelease};
};

TEST_F(DmiMachineFactsTest, ModelIsProductNameAndTheMarketingNameTheFieldThatReadsLikeOne) {
  struct Case {
    const char* vendor;
    std::string productName, productVersion;
    std::optional<std::string> model, marketing;
  };
  const Case cases[] = {
      {"Lenovo: a type code and the name in the version", "20XW0055GE\n", "ThinkPad X1 Carbon Gen 9\n",
       "20XW0055GE", "ThinkPad X1 Carbon Gen 9"},
      {"Apple: an identifier and a version number", "MacBookPro18,1\n", "1.0\n", "MacBookPro18,1",
       std::nullopt},
      {"Dell: the name in the product name", "XPS 13 9310\n", "\n", "XPS 13 9310", "XPS 13 9310"},
      {"placeholders count as nothing", "To Be Filled By O.E.M.\n", "System Version\n", std::nullopt,
       std::nullopt},
      {"a virtual machine", "Standard PC (Q35 + ICH9, 2009)\n", "pc-q35-7.2\n",
       "Standard PC (Q35 + ICH9, 2009)", "Standard PC (Q35 + ICH9, 2009)"},
  };
  // Both fields are overwritten in each round, so nothing is left from the case before; the same
  // object must report the new contents.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vendor);
    field("product_name", c.productName);
    field("product_version", c.productVersion);
    EXPECT_EQ(facts.hardwareModel(), c.model);
    EXPECT_EQ(facts.productName(), c.marketing);
  }
}

TEST_F(DmiMachineFactsTest, WithoutDmiThereIsNothing) {
  EXPECT_EQ(facts.hardwareModel(), std::nullopt);
  EXPECT_EQ(facts.productName(), std::nullopt);
}

TEST_F(DmiMachineFactsTest, PrettyHostNameComesFromMachineInfo) {
  EXPECT_EQ(facts.prettyHostName(), std::nullopt);
  // The file holds backslash-escaped quotes inside a quoted value; the result must have the outer
  // quotes removed and the inner ones unescaped.
  std::ofstream(machineInfo)
      << "CHASSIS=laptop\nPRETTY_HOSTNAME=\"Annas \\\"Büro\\\" Rechner\"\nDEPLOYMENT=x\n";
  EXPECT_EQ(facts.prettyHostName(), "Annas \"Büro\" Rechner");
  std::ofstream(machineInfo) << "PRETTY_HOSTNAME=Werkbank\n";
  EXPECT_EQ(facts.prettyHostName(), "Werkbank");
  // An empty quoted name counts as no name, not as an empty string.
  std::ofstream(machineInfo) << "PRETTY_HOSTNAME=\"\"\n";
  EXPECT_EQ(facts.prettyHostName(), std::nullopt);
  auto host = facts.hostName();
  ASSERT_TRUE(host.has_value());
  EXPECT_FALSE(host->empty());
}

TEST_F(DmiMachineFactsTest, SystemVersionFromOsReleaseElseTheKernel) {
  struct Case {
    const char* name;
    std::string file;
    std::optional<std::string> version;
  };
  // An empty PRETTY_NAME is treated like an absent one: the third case falls back to NAME and
  // gives "Arch".
  const Case cases[] = {
      {"the pretty name",
       "NAME=\"Debian GNU/Linux\"\nVERSION=\"12 (bookworm)\"\n"
       "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"name and version without a pretty name", "NAME=Fedora\nVERSION='40 (Workstation)'\n",
       "Fedora 40 (Workstation)"},
      {"a name alone", "NAME=Arch\nPRETTY_NAME=\n", "Arch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(osRelease) << c.file;
    EXPECT_EQ(facts.systemVersion(), c.version);
  }
  // With the file gone the answer comes from the kernel instead.
  fs::remove(osRelease);
  auto kernel = facts.systemVersion();
  ASSERT_TRUE(kernel.has_value());
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(kernel->rfind("Linux ", 0), 0u) << *kernel;
}

}  // namespace
}  // namespace orv::platform::linux_
