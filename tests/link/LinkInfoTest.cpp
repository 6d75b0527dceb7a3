/*
 * Table-driven checks of how a link is described: its kind with raw text, symbol and wiredness,
 * its speed text, and the lookup that turns a connection's two endpoints into a LinkInfo. Each
 * table row goes through the same expectations, and SCOPED_TRACE names the failing row where it is
 * used. The lookup test supplies its own fixed list of interfaces, so its result does not depend
 * on the machine it runs on.
 */
#include "link/LinkInfo.h"

#include <gtest/gtest.h>

#include "link/internal/ConnectionLink.h"
#include "platform/sim/FixedNetworkInterfaces.h"

namespace orv::link {
namespace {

using platform::InterfaceType;
using platform::NetworkInterface;

TEST(LinkKind, RawValuesSymbolsAndWiredness) {
  struct Case {
    LinkKind kind;
    const char* raw;
    const char* symbol;
    bool wired;
  };
  const Case cases[] = {
      {LinkKind::thunderbolt, "Thunderbolt", "bolt.horizontal.fill", true},
      {LinkKind::ethernet, "Ethernet", "cable.connector.horizontal", true},
      {LinkKind::wifi, "WLAN", "wifi", false},
      {LinkKind::other, "Netzwerk", "network", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(c.kind.rawValue(), c.raw);
    EXPECT_EQ(symbol(c.kind), c.symbol);
    EXPECT_EQ(isWired(c.kind), c.wired);
    EXPECT_EQ(LinkKind::fromRawValue(c.raw), c.kind);
  }
  // Matching is exact, in spelling and in case. Text that matches no kind gives an empty optional
  // and not LinkKind::other.
  EXPECT_FALSE(LinkKind::fromRawValue("Wi-Fi").has_value());
  EXPECT_FALSE(LinkKind::fromRawValue("ethernet").has_value());
}

TEST(LinkInfo, SpeedTexts) {
  struct Case {
    std::uint64_t speed;
    std::optional<std::string> text;
  };
  // At most one decimal is kept and a zero decimal is dropped: 1'234'567'890 gives 1.2,
  // 1'000'000'000 gives 1. Below a gigabit the unit is Mbit/s, and 0 gives no text at all.
  const Case cases[] = {
      {1'000'000'000, "1 Gbit/s"},   {2'500'000'000, "2.5 Gbit/s"},
      {100'000'000, "100 Mbit/s"},   {1'234'567'890, "1.2 Gbit/s"},
      {10'000'000'000, "10 Gbit/s"}, {40'000'000'000, "40 Gbit/s"},
      {10'000'000, "10 Mbit/s"},     {0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    LinkInfo info;
    info.speedBitsPerSecond = c.speed;
    EXPECT_EQ(info.speedText(), c.text);
  }
}

TEST(LinkInfo, KindOfEachInterfaceType) {
  struct Case {
    InterfaceType type;
    LinkKind kind;
  };
  const Case cases[] = {
      {InterfaceType::thunderbolt, LinkKind::thunderbolt},
      {InterfaceType::wifi, LinkKind::wifi},
      {InterfaceType::wiredEthernet, LinkKind::ethernet},
      {InterfaceType::loopback, LinkKind::other},
      {InterfaceType::other, LinkKind::other},
  };
  for (const Case& c : cases) {
    NetworkInterface i;
    i.type = c.type;
    EXPECT_EQ(LinkInfo::kindOf(i), c.kind);
  }
}

TEST(LinkInfo, ConnectionLinkFromItsLocalAddress) {
  // fe80::1 is listed on both eth0 and wlan0 on purpose. The number after the name is the index
  // that a scope such as %3 refers to.
  platform::sim::FixedNetworkInterfaces interfaces({
      {"lo", 1, InterfaceType::loopback, true, 0, {"127.0.0.1", "::1"}},
      {"eth0", 2, InterfaceType::wiredEthernet, true, 10'000'000'000, {"192.168.1.5", "fe80::1"}},
      {"wlan0", 3, InterfaceType::wifi, true, 0, {"192.168.7.9", "fe80::1"}},
  });
  auto endpoint = [](const char* address, unsigned short port) {
    return asio::ip::tcp::endpoint(asio::ip::make_address(address), port);
  };

  // The local address picks the interface; the remote one is only carried over and is on no
  // interface in the list.
  LinkInfo wired =
      internal::linkInfoFor(endpoint("192.168.1.5", 4000), endpoint("192.168.1.9", 5000), interfaces);
  EXPECT_EQ(wired, (LinkInfo{LinkKind::ethernet, "eth0", 10'000'000'000, "192.168.1.5", "192.168.1.9"}));
  EXPECT_EQ(wired.speedText(), "10 Gbit/s");

  // The same link-local address on two interfaces: the scope decides, and the zone is cut.
  LinkInfo scoped =
      internal::linkInfoFor(endpoint("fe80::1%3", 4000), endpoint("fe80::2%3", 5000), interfaces);
  EXPECT_EQ(scoped.interfaceName, "wlan0");
  EXPECT_EQ(scoped.kind, LinkKind::wifi);
  EXPECT_EQ(scoped.localAddress, "fe80::1");
  EXPECT_EQ(scoped.remoteAddress, "fe80::2");

  LinkInfo mapped =
      internal::linkInfoFor(endpoint("::ffff:127.0.0.1", 1), endpoint("::ffff:127.0.0.1", 2), interfaces);
  EXPECT_EQ(mapped.interfaceName, "lo");
  EXPECT_EQ(mapped.kind, LinkKind::other);
  EXPECT_EQ(mapped.remoteAddress, "127.0.0.1");

  // With no matching interface the addresses are still kept; only name, speed and kind fall back.
  LinkInfo unknown = internal::linkInfoFor(endpoint("10.9.9.9", 1), endpoint("10.9.9.8", 2), interfaces);
  EXPECT_EQ(unknown, (LinkInfo{LinkKind::other, "", 0, "10.9.9.9", "10.9.9.8"}));
  EXPECT_EQ(unknown.speedText(), std::nullopt);

  EXPECT_EQ(internal::linkInfoFor(std::nullopt, std::nullopt, interfaces), LinkInfo{});
}

}  // namespace
}  // namespace orv::link
