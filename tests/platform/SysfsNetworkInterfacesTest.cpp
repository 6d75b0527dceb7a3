/*
 * Recreates the parts of the kernel's network tree that the backend reads and checks which type
 * and speed it derives from them. Physical ports are classed by their own attributes, while
 * bridges, bonds and VLANs take theirs from the interfaces below them, through several levels if
 * need be. One last test runs against the real machine and relies only on its loopback interface.
 */
#include "platform/linux/SysfsNetworkInterfaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "support/TestSupport.h"

namespace orv::platform::linux_ {
namespace {

namespace fs = std::filesystem;

// A small /sys/class/net: each interface a folder with the attributes the backend reads.
class SysfsFixture : public testing::Test {
 protected:
  // The empty initialisers let each case name just the attributes it needs.
  struct Iface {
    std::string name{};
    std::string type{};                  // "type": ARPHRD number
    std::optional<std::string> speed{};  // "speed" in Mbit/s; absent: the file is missing
    bool device = false;                 // has a "device" link (a physical port)
    std::string driver{};                // device/driver link target name
    bool wireless = false;               // has a "wireless" folder
    std::string uevent{};
    std::vector<std::string> lower{};  // "lower_<name>" links (bridge, bond, VLAN)
    std::vector<std::string> brif{};   // a bridge's "brif/<port>" entries
  };

  void add(const Iface& i) {
    fs::path dir = root_ / i.name;
    fs::create_directories(dir);
    std::ofstream(dir / "type") << i.type << "\n";
    if (i.speed) std::ofstream(dir / "speed") << *i.speed << "\n";
    // A driver hangs below the device folder, so naming one implies a physical port even when
    // device is false.
    if (i.device || !i.driver.empty()) {
      // Device and driver folders live outside the net folder and are linked in, so they are not
      // taken for interfaces themselves.
      fs::path device = root_ / ".." / "devices" / i.name;
      fs::create_directories(device);
      fs::create_symlink(device, dir / "device");
      if (!i.driver.empty()) {
        fs::create_directories(root_ / ".." / "drivers" / i.driver);
        fs::create_symlink(root_ / ".." / "drivers" / i.driver, device / "driver");
      }
    }
    if (i.wireless) fs::create_directories(dir / "wireless");
    std::ofstream(dir / "uevent") << "INTERFACE=" << i.name << "\n" << i.uevent;
    // A link may be made before its target exists. That lets brloop point to brloop2, which is
    // added after it.
    for (const auto& l : i.lower) fs::create_symlink(root_ / l, dir / ("lower_" + l));
    // Here the entry's name is what identifies the port: the brport folder it points to is never
    // created.
    for (const auto& port : i.brif) {
      fs::create_directories(dir / "brif");
      fs::create_symlink(root_ / port / "brport", dir / "brif" / port);
    }
  }

  test::TempDir dir_;
  fs::path root_ = dir_ / "class" / "net";
};

TEST_F(SysfsFixture, KindAndSpeedFromTheTree) {
  struct Case {
    Iface iface;
    InterfaceType type;
    // In bit/s, while the files hold Mbit/s: 1000 becomes 1'000'000'000. 0 stands for unknown, as
    // with a missing, empty or negative value.
    std::uint64_t speed;
  };
  // With several interfaces below, Thunderbolt wins over wired (br-tb), and Wi-Fi over an
  // unclassed one (br-wlan). bond0 keeps its own 2000 although enp6s0 has 2500; bond1 has none and
  // skips enx0, whose speed is unknown. brvlan reaches eth0 through eth0.10. docker0 sits on a
  // veth without a device, so it stays other and does not take over its speed. brloop and brloop2
  // point at each other, and the search still has to end.
  const Case cases[] = {
      {{.name = "thunderbolt0", .type = "1", .speed = "10000", .driver = "thunderbolt-net"},
       InterfaceType::thunderbolt,
       10'000'000'000},
      {{.name = "tbnet", .type = "1", .driver = "thunderbolt-net"}, InterfaceType::thunderbolt, 0},
      {{.name = "eth0", .type = "1", .speed = "1000", .driver = "e1000e"},
       InterfaceType::wiredEthernet,
       1'000'000'000},
      {{.name = "enp5s0", .type = "1", .speed = "10000", .driver = "ixgbe"},
       InterfaceType::wiredEthernet,
       10'000'000'000},
      {{.name = "enp6s0", .type = "1", .speed = "2500", .device = true},
       InterfaceType::wiredEthernet,
       2'500'000'000},
      // cable out: the kernel says -1
      {{.name = "enx0", .type = "1", .speed = "-1", .driver = "r8152"}, InterfaceType::wiredEthernet, 0},
      {{.name = "wlan0", .type = "1", .driver = "iwlwifi", .wireless = true}, InterfaceType::wifi, 0},
      {{.name = "wlp2s0", .type = "1", .speed = "", .device = true, .uevent = "DEVTYPE=wlan\n"},
       InterfaceType::wifi,
       0},
      {{.name = "lo", .type = "772"}, InterfaceType::loopback, 0},
      {{.name = "veth1", .type = "1", .speed = "10000"}, InterfaceType::other, 10'000'000'000},
      {{.name = "br9", .type = "1", .uevent = "DEVTYPE=bridge\n"}, InterfaceType::other, 0},
      {{.name = "tun0", .type = "65534"}, InterfaceType::other, 0},
      // A bridge, bond or VLAN is what it sits on; its own speed when it knows one, else
      // that of the device it is classed by.
      {{.name = "br0", .type = "1", .uevent = "DEVTYPE=bridge\n", .lower = {"eth0", "veth1"}},
       InterfaceType::wiredEthernet,
       1'000'000'000},
      {{.name = "br1", .type = "1", .uevent = "DEVTYPE=bridge\n", .brif = {"enp5s0"}},
       InterfaceType::wiredEthernet,
       10'000'000'000},
      {{.name = "bond0",
        .type = "1",
        .speed = "2000",
        .uevent = "DEVTYPE=bond\n",
        .lower = {"eth0", "enp6s0"}},
       InterfaceType::wiredEthernet,
       2'000'000'000},
      {{.name = "eth0.10", .type = "1", .uevent = "DEVTYPE=vlan\n", .lower = {"eth0"}},
       InterfaceType::wiredEthernet,
       1'000'000'000},
      {{.name = "brvlan", .type = "1", .lower = {"eth0.10"}}, InterfaceType::wiredEthernet, 1'000'000'000},
      {{.name = "bond1", .type = "1", .lower = {"enx0", "enp6s0"}},
       InterfaceType::wiredEthernet,
       2'500'000'000},
      {{.name = "br-tb", .type = "1", .lower = {"thunderbolt0", "eth0"}},
       InterfaceType::thunderbolt,
       10'000'000'000},
      {{.name = "br-wlan", .type = "1", .lower = {"wlan0", "veth1"}}, InterfaceType::wifi, 0},
      {{.name = "docker0", .type = "1", .uevent = "DEVTYPE=bridge\n", .lower = {"veth1"}},
       InterfaceType::other,
       0},
      {{.name = "brloop", .type = "1", .lower = {"brloop2"}}, InterfaceType::other, 0},
      {{.name = "brloop2", .type = "1", .lower = {"brloop"}}, InterfaceType::other, 0},
  };
  // The whole tree has to stand before the first query, because a stacked interface is described
  // by reading the ones below it.
  for (const Case& c : cases) add(c.iface);
  SysfsNetworkInterfaces interfaces(root_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iface.name);
    NetworkInterface got = interfaces.describe(c.iface.name);
    EXPECT_EQ(got.type, c.type);
    EXPECT_EQ(got.speedBitsPerSecond, c.speed);
  }
  // A well-formed name without a folder is simply of type other.
  EXPECT_EQ(interfaces.describe("absent0").type, InterfaceType::other);
  // Names that could leave the folder give an entirely default result. "../net/eth0" would lead to
  // the real eth0 entry, so a wired type here would mean the path had been followed.
  for (const char* name : {"..", ".", "../net/eth0", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(interfaces.describe(name), NetworkInterface{});
  }
}

TEST(SysfsNetworkInterfaces, TheMachinesListHasLoopbackWithItsAddress) {
  // Without a folder argument the backend reads the running system, so the test needs a loopback
  // interface called lo that is up and holds 127.0.0.1.
  SysfsNetworkInterfaces interfaces;
  auto all = interfaces.list();
  auto lo = std::find_if(all.begin(), all.end(), [](const NetworkInterface& i) { return i.name == "lo"; });
  ASSERT_NE(lo, all.end());
  EXPECT_EQ(lo->type, InterfaceType::loopback);
  EXPECT_TRUE(lo->up);
  EXPECT_GT(lo->index, 0u);
  EXPECT_NE(std::find(lo->addresses.begin(), lo->addresses.end(), "127.0.0.1"), lo->addresses.end());
  // The reverse lookup, from an address to the interface that has it, must agree with the list.
  EXPECT_EQ(interfaces.holding("127.0.0.1")->name, "lo");
  EXPECT_FALSE(interfaces.find("no-such-if0").has_value());
}

}  // namespace
}  // namespace orv::platform::linux_
