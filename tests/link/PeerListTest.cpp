/*
 * Builds DNS-SD results by hand, passes them to peersFrom together with this computer's id and
 * interfaces, and checks the peers that come out. Further tests fill a DiscoveredPeer directly to
 * check its derived values, its equality and the dial attempts that dialPlan makes from its
 * interfaces and endpoints. The shared interface table stands in for the local machine, so no
 * network is touched. Expected interfaces are written as positions in that table.
 */
#include "link/internal/PeerList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/TxtRecord.h"

namespace orv::link::internal {
namespace {

using platform::DnsSdResult;
using platform::InterfaceType;
using platform::NetworkInterface;

// The interface is up and its speed keeps the default, so entries differ in name, index and type
// only.
NetworkInterface iface(const std::string& name, InterfaceType type, unsigned index) {
  NetworkInterface i;
  i.name = name;
  i.index = index;
  i.type = type;
  i.up = true;
  return i;
}

// The tests refer to these by position: 1 is eth0, 2 wlan0, 3 thunderbolt0 and 4 the second
// Ethernet card. Insert new entries at the end, or the expectations shift to other interfaces.
const std::vector<NetworkInterface> kMine = {
    iface("lo", InterfaceType::loopback, 1),          iface("eth0", InterfaceType::wiredEthernet, 2),
    iface("wlan0", InterfaceType::wifi, 3),           iface("thunderbolt0", InterfaceType::thunderbolt, 4),
    iface("enp5s0", InterfaceType::wiredEthernet, 5),
};

// The dictionary goes through encodeTxt, so peersFrom has to decode real record bytes. Address and
// port are the same for each result; a test that must tell endpoints apart changes the addresses
// afterwards.
DnsSdResult result(const std::string& instance, const std::string& interface, const TxtDictionary& txt) {
  DnsSdResult r;
  r.endpoint = {instance, "_orvelnet._tcp", "local", interface, "host.local", {"10.0.0.9"}, 4000};
  r.txt = encodeTxt(txt);
  return r;
}

// Takes the TXT bytes as they are, for records that a dictionary cannot express: none at all
// (nullopt), zero bytes, or broken lengths.
DnsSdResult rawResult(const std::string& instance, std::optional<base::Bytes> txt) {
  DnsSdResult r;
  r.endpoint = {instance, "_orvelnet._tcp", "local", "eth0", "host.local", {"10.0.0.9"}, 4000};
  r.txt = std::move(txt);
  return r;
}

// Keeps the order of the peers, so comparing the ids also checks the sorting.
std::vector<std::string> ids(const std::vector<DiscoveredPeer>& peers) {
  std::vector<std::string> out;
  for (const auto& p : peers) out.push_back(p.id);
  return out;
}

TEST(PeerList, SkipsResultsThatNameNobodyOrThisComputer) {
  // A TXT record is a row of strings, each behind a length byte. The malformed one starts with a
  // good string, length 4 and id=A, then announces 9 bytes where one is left; no peer A may come
  // of it. The id made only of a newline, a tab and a zero-width space is empty once cleaned, and
  // so counts as missing.
  std::vector<DnsSdResult> results = {
      rawResult("no TXT", std::nullopt),
      rawResult("empty TXT", base::Bytes{}),
      rawResult("one empty string", base::Bytes{0}),
      result("without id", "eth0", {{"name", "X"}, {"sec", "2"}}),
      result("empty id", "eth0", {{"id", ""}}),
      result("only dropped characters", "eth0", {{"id", "\n\t\u200b"}}),
      rawResult("malformed", base::Bytes{4, 'i', 'd', '=', 'A', 9, 's'}),
      result("me", "eth0", {{"id", "ME"}, {"name", "Ich"}}),
      result("me, seen again", "wlan0", {{"id", "ME"}}),
      result("other", "eth0", {{"id", "OTHER"}}),
  };
  // Our own id is dropped on eth0 and on wlan0 alike, which leaves one peer out of ten results.
  EXPECT_EQ(ids(peersFrom(results, "ME", kMine)), std::vector<std::string>{"OTHER"});
}

TEST(PeerList, OneIdOnTwoInterfacesIsOnePeerWithBothEndpoints) {
  auto wired = result("Atelier", "eth0", {{"id", "A"}, {"name", "Atelier"}, {"disp", "1"}, {"v", "1.3"}});
  auto air = result("Atelier", "wlan0",
                    {{"id", "A"}, {"name", "Atelier"}, {"disp", "0"}, {"v", "1.4"}, {"sb", "1"}});
  auto again = result("Atelier", "eth0", {{"id", "A"}, {"v", "1.4"}, {"sb", "1"}});
  // A different address makes the second endpoint recognisable below.
  air.endpoint.addresses = {"10.1.0.9"};

  auto peers = peersFrom({wired, air, again}, "ME", kMine);
  ASSERT_EQ(peers.size(), 1u);
  const DiscoveredPeer& p = peers[0];
  // Endpoints are not merged: the second eth0 result adds a third one although it equals the
  // first. Interfaces are, so the same three results give two of them, in the order they were
  // first seen.
  ASSERT_EQ(p.endpoints.size(), 3u);
  EXPECT_EQ(p.endpoints[0].interfaceName, "eth0");
  EXPECT_EQ(p.endpoints[1].addresses, std::vector<std::string>{"10.1.0.9"});
  ASSERT_EQ(p.interfaces.size(), 2u);
  EXPECT_EQ(p.interfaces[0], kMine[1]);
  EXPECT_EQ(p.interfaces[1], kMine[2]);
  EXPECT_EQ(p.bestLink(), LinkKind::ethernet);
  EXPECT_EQ(p.preferredInterface(), kMine[1]);
  // The first result decides the card, the latest the version and whether it sends.
  EXPECT_TRUE(p.displayAvailable);
  EXPECT_EQ(p.version, "1.4");
  EXPECT_TRUE(p.sending);
}

TEST(PeerList, ReadsEachKeyAsTheRecordSays) {
  // Each case gives the TXT keys without the id and a predicate for the one peer they must
  // produce.
  struct Case {
    const char* name;
    TxtDictionary txt;
    std::function<bool(const DiscoveredPeer&)> check;
  };
  // Values are compared as exact text: "2.0" is not 2, and "01" or "1 " does not set a flag. A
  // panel size that is not plain decimal, or too large for the number type, becomes 0 and is not
  // cut to some maximum.
  const Case cases[] = {
      {"sec 2 is encrypted", {{"sec", "2"}}, [](auto& p) { return p.encrypted; }},
      {"sec absent is an older peer", {}, [](auto& p) { return !p.encrypted; }},
      {"sec 1 is an older peer", {{"sec", "1"}}, [](auto& p) { return !p.encrypted; }},
      {"sec 2.0 is not 2", {{"sec", "2.0"}}, [](auto& p) { return !p.encrypted; }},
      {"flags for 1",
       {{"disp", "1"}, {"src", "1"}, {"busy", "1"}, {"sb", "1"}},
       [](auto& p) { return p.displayAvailable && p.remoteStart && p.busy && p.sending; }},
      {"flags only for 1",
       {{"disp", "true"}, {"src", "yes"}, {"busy", "01"}, {"sb", "1 "}},
       [](auto& p) { return !p.displayAvailable && !p.remoteStart && !p.busy && !p.sending; }},
      {"panel",
       {{"pw", "2560"}, {"ph", "1440"}},
       [](auto& p) { return p.panelWidth == 2560 && p.panelHeight == 1440; }},
      {"panel not decimal",
       {{"pw", "25x"}, {"ph", "0x10"}},
       [](auto& p) { return p.panelWidth == 0 && p.panelHeight == 0; }},
      {"panel out of range", {{"pw", "99999999999999999999"}}, [](auto& p) { return p.panelWidth == 0; }},
      {"name empty: the instance name", {{"name", ""}}, [](auto& p) { return p.name == "Bonjour-Name"; }},
      {"name of dropped characters only",
       {{"name", "\r\n"}},
       [](auto& p) { return p.name == "Bonjour-Name"; }},
      {"model and marketing name",
       {{"model", "Mac14,2"}, {"mname", "MacBook Air"}},
       [](auto& p) { return p.kind() == model::DeviceKind::macbook && p.modelName == "MacBook Air"; }},
      {"version absent", {}, [](auto& p) { return p.version.empty(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case is const, so the id goes into a copy. Without an id the result would be skipped and
    // there would be no peer to check.
    TxtDictionary txt = c.txt;
    txt["id"] = "P";
    auto peers = peersFrom({result("Bonjour-Name", "eth0", txt)}, "ME", kMine);
    ASSERT_EQ(peers.size(), 1u);
    EXPECT_TRUE(c.check(peers[0]));
  }
}

TEST(PeerList, CleansEveryTextFromTheNetwork) {
  // Longer than the 60 characters that a name may keep.
  std::string longName(100, 'n');
  auto r =
      result("Inst\nanz\u2028", "eth0",
             {{"id", "I\tD\u200b"}, {"name", longName}, {"model", "Mac\u0007 1"}, {"v", "1.4\r\n(7)\u202e"}});
  auto noName = result("Inst\nanz\u2028", "eth0", {{"id", "OTHER"}});
  auto peers = peersFrom({r, noName}, "ME", kMine);
  ASSERT_EQ(peers.size(), 2u);
  EXPECT_EQ(peers[0].name, "Instanz");
  EXPECT_EQ(peers[0].endpoints[0].name, "Instanz");
  EXPECT_EQ(peers[1].id, "ID");
  // 100 letters are cut to 60. They are ASCII, so this does not tell whether the limit counts
  // bytes or characters.
  EXPECT_EQ(peers[1].name, std::string(60, 'n'));
  EXPECT_EQ(peers[1].model, "Mac 1");
  EXPECT_EQ(peers[1].version, "1.4(7)");
}

TEST(PeerList, SortsByNameInCodeOrderAndKeepsTheOrderOfEqualNames) {
  auto peers = peersFrom({result("b", "eth0", {{"id", "1"}, {"name", "büro"}}),
                          result("x", "eth0", {{"id", "2"}, {"name", "Zimmer"}}),
                          result("x", "eth0", {{"id", "3"}, {"name", "Atelier"}}),
                          result("x", "eth0", {{"id", "4"}, {"name", "Zimmer"}}),
                          result("x", "eth0", {{"id", "5"}, {"name", "buero"}})},
                         "ME", kMine);
  // Capitals come before small letters, so Zimmer precedes buero. "buero" precedes "büro" because
  // u has a lower code than ü. The two Zimmer, ids 2 and 4, stay in the order of the results.
  EXPECT_EQ(ids(peers), (std::vector<std::string>{"3", "2", "4", "5", "1"}));
}

TEST(PeerList, AnInterfaceThatWentAwayIsKnownByNameOnly) {
  // eth9 is not in kMine, as when an interface disappears between the discovery and the listing.
  // The peer stays, but with no known type its link is "other" and nothing can be preferred.
  auto peers = peersFrom({result("x", "eth9", {{"id", "P"}})}, "ME", kMine);
  ASSERT_EQ(peers.at(0).interfaces.size(), 1u);
  EXPECT_EQ(peers[0].interfaces[0].name, "eth9");
  EXPECT_EQ(peers[0].bestLink(), LinkKind::other);
  EXPECT_FALSE(peers[0].preferredInterface());
}

TEST(DiscoveredPeer, DerivedValues) {
  struct Case {
    const char* name;
    bool display, busy, sending;
    bool canReceive;
  };
  // A peer can receive only if it offers its display and is neither busy nor sending; each false
  // row breaks exactly one of these conditions.
  for (const Case& c :
       {Case{"offered", true, false, false, true}, Case{"not offered", false, false, false, false},
        Case{"busy", true, true, false, false}, Case{"sending itself", true, false, true, false}}) {
    SCOPED_TRACE(c.name);
    DiscoveredPeer p;
    p.displayAvailable = c.display;
    p.busy = c.busy;
    p.sending = c.sending;
    EXPECT_EQ(p.canReceive(), c.canReceive);
  }

  DiscoveredPeer p;
  EXPECT_EQ(p.bestLink(), LinkKind::other) << "no interfaces";
  p.interfaces = {kMine[2], kMine[0]};
  EXPECT_EQ(p.bestLink(), LinkKind::wifi);
  EXPECT_FALSE(p.preferredInterface()) << "Wi-Fi is never preferred";
  // The Thunderbolt interface stands third, so the type decides here and not the position.
  p.interfaces = {kMine[2], kMine[4], kMine[3], kMine[1]};
  EXPECT_EQ(p.bestLink(), LinkKind::thunderbolt);
  EXPECT_EQ(p.preferredInterface(), kMine[3]);
  // Between two of the same type the position decides: enp5s0 with index 5 wins over eth0 with
  // index 2 because it is listed first.
  p.interfaces = {kMine[2], kMine[4], kMine[1]};
  EXPECT_EQ(p.preferredInterface(), kMine[4]) << "the first Ethernet one";
  // A set demoLink overrides the interfaces, even a better link among them.
  p.demoLink = LinkKind::wifi;
  EXPECT_EQ(p.bestLink(), LinkKind::wifi);
}

TEST(DiscoveredPeer, EqualityComparesWhatTheListShows) {
  DiscoveredPeer a;
  a.id = "A";
  a.name = "Atelier";
  a.interfaces = {kMine[1]};
  a.endpoints = {result("x", "eth0", {}).endpoint};

  // These fields may change without making the peers unequal, the link speed inside an interface
  // included. A field that the list comes to show must move to the checks below.
  DiscoveredPeer sameShown = a;
  sameShown.model = "Mac14,2";
  sameShown.modelName = "MacBook Air";
  sameShown.panelWidth = 2560;
  sameShown.endpoints.clear();
  sameShown.demoLink = LinkKind::wifi;
  sameShown.interfaces[0].speedBitsPerSecond = 1'000'000'000;
  EXPECT_EQ(a, sameShown);

  // Each change is made to a fresh copy of a, so one cannot hide behind another.
  auto differs = [&](auto change) {
    DiscoveredPeer b = a;
    change(b);
    return !(a == b);
  };
  EXPECT_TRUE(differs([](DiscoveredPeer& b) { b.id = "B"; }));
  EXPECT_TRUE(differs([](DiscoveredPeer& b) { b.name = "Büro"; }));
  EXPECT_TRUE(differs([](DiscoveredPeer& b) { b.displayAvailable = true; }));
  EXPECT_TRUE(differs([](DiscoveredPeer& b) { b.remoteStart = true; }));
  EXPECT_TRUE(differs([](DiscoveredPeer& b) { b.busy = true; }));
  EXPECT_TRUE(differs([](DiscoveredPeer& b) { b.sending = true; }));
  // This differs only because a new DiscoveredPeer starts as encrypted, whereas peersFrom yields
  // false when "sec" is absent.
  EXPECT_TRUE(differs([](DiscoveredPeer& b) { b.encrypted = false; }));
  EXPECT_TRUE(differs([](DiscoveredPeer& b) { b.version = "2"; }));
  EXPECT_TRUE(differs([](DiscoveredPeer& b) { b.interfaces.push_back(kMine[2]); }));
}

TEST(DialPlan, PreferredWiredInterfaceFirstThenAny) {
  auto endpoint = [](const std::string& on) { return result("x", on, {}).endpoint; };
  struct Case {
    const char* name;
    std::vector<NetworkInterface> interfaces;
    std::vector<platform::DnsSdEndpoint> endpoints;
    std::vector<DialAttempt> plan;
  };
  auto e1 = endpoint("wlan0");
  auto e2 = endpoint("wlan0");
  // e1 and e2 would be equal without this, and a swapped order in the plan would go unnoticed.
  e2.addresses = {"10.1.0.10"};
  auto bridge = endpoint("thunderbolt0");
  auto wired = endpoint("eth0");
  // With a preferred interface the endpoints are tried twice, first bound to it and then unbound:
  // two endpoints give four attempts. The Wi-Fi endpoint e1 is also tried over eth0. Wi-Fi is
  // never preferred, so that case has the unbound round alone. The last attempt of a plan carries
  // 6.0, those before it 3.0.
  const Case cases[] = {
      {"no endpoints", {kMine[1]}, {}, {}},
      {"Wi-Fi only: one attempt per endpoint, any interface",
       {kMine[2]},
       {e1, e2},
       {{e1, std::nullopt, 3.0}, {e2, std::nullopt, 6.0}}},
      {"one endpoint and a Thunderbolt bridge",
       {kMine[3]},
       {bridge},
       {{bridge, kMine[3], 3.0}, {bridge, std::nullopt, 6.0}}},
      {"Ethernet and Wi-Fi: every endpoint over Ethernet, then over any",
       {kMine[1], kMine[2]},
       {wired, e1},
       {{wired, kMine[1], 3.0}, {e1, kMine[1], 3.0}, {wired, std::nullopt, 3.0}, {e1, std::nullopt, 6.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiscoveredPeer p;
    p.interfaces = c.interfaces;
    p.endpoints = c.endpoints;
    EXPECT_EQ(dialPlan(p), c.plan);
  }
}

}  // namespace
}  // namespace orv::link::internal
