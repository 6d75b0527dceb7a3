/*
 * Checks how Discovery advertises a computer, lists the others and accepts connections, with two
 * machines on one simulated DNS-SD network. Both machines share a manual queue, so a test acts,
 * then runs the pending work or advances the time, and only then looks at the collected peer
 * lists, the advertised names or the log. The connection test is the exception to the simulation:
 * it dials the listener's port over real loopback sockets and waits for the accepted ones.
 */
#include "link/Discovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/ManualQueue.h"
#include "platform/sim/CapturedSystemLog.h"
#include "platform/sim/FixedNetworkInterfaces.h"
#include "platform/sim/SimDnsSd.h"
#include "support/PeerTestSupport.h"

namespace orv::link {
namespace {

using platform::InterfaceType;
using platform::NetworkInterface;
using platform::sim::SimInterface;

NetworkInterface iface(const std::string& name, InterfaceType type) {
  NetworkInterface i;
  i.name = name;
  i.type = type;
  i.up = true;
  return i;
}

// One computer of the test network: its DNS-SD, interfaces, system log and discovery.
struct Machine {
  // Kept here so that a test can make this machine's DNS-SD fail while the other's goes on.
  std::shared_ptr<platform::sim::SimDnsSd> dns;
  std::shared_ptr<platform::sim::CapturedSystemLog> log =
      std::make_shared<platform::sim::CapturedSystemLog>();
  std::shared_ptr<Discovery> discovery;
  // One entry per onPeers call, newest last, so "no result yet" and "an empty result" stay
  // distinguishable.
  std::vector<std::vector<DiscoveredPeer>> lists;
  model::DeviceInfo me;
  TxtDictionary txt;

  // The name is copied into the simulated DNS-SD because the body still needs it. The onPeers
  // callback captures this, so a Machine must stay at the address where it was built.
  Machine(const std::shared_ptr<platform::sim::DnsSdRegistry>& net, base::ManualQueue& queue, std::string id,
          std::string name, std::vector<SimInterface> sim, std::vector<NetworkInterface> interfaces)
      : dns(std::make_shared<platform::sim::SimDnsSd>(net, name, std::move(sim))) {
    discovery = Discovery::create(
        {dns, std::make_shared<platform::sim::FixedNetworkInterfaces>(std::move(interfaces)), log, &queue});
    discovery->onPeers = [this](const std::vector<DiscoveredPeer>& peers) { lists.push_back(peers); };
    me.id = id;
    me.name = name;
    txt = {{"id", id}, {"name", name}, {"disp", "1"}, {"busy", "0"}, {"sec", "2"}, {"v", "1.4"}};
  }
  void start() { discovery->start(me, txt); }
  // Before the first result this is a shared empty list. Otherwise the reference points into
  // lists, so take it again after the queue has run: a new result may move the storage.
  const std::vector<DiscoveredPeer>& peers() const {
    static const std::vector<DiscoveredPeer> none;
    return lists.empty() ? none : lists.back();
  }
};

// The queue and the registry are declared before the machines because their initialisers use both;
// being destroyed in reverse order, the machines also go first.
class DiscoveryTest : public testing::Test {
 protected:
  base::ManualQueue queue;
  std::shared_ptr<platform::sim::DnsSdRegistry> net = platform::sim::DnsSdRegistry::create();
  Machine alpha{net,
                queue,
                "A-ID",
                "Alpha",
                {{"eth0", "lan", {"127.0.0.1"}}, {"wlan0", "air", {"127.0.0.1"}}},
                {iface("eth0", InterfaceType::wiredEthernet), iface("wlan0", InterfaceType::wifi)}};
  // On the same links as alpha, "lan" and "air", but with other interface names, so a test can
  // tell whose name a result carries.
  Machine beta{net,
               queue,
               "B-ID",
               "Beta",
               {{"enp3s0", "lan", {"127.0.0.1"}}, {"wlp2s0", "air", {"127.0.0.1"}}},
               {iface("enp3s0", InterfaceType::wiredEthernet), iface("wlp2s0", InterfaceType::wifi)}};

  // Asks the registry, so it shows what the network sees and not what a Discovery believes.
  std::vector<std::string> advertised() const { return net->advertisedNames(Discovery::kServiceType); }
};

TEST_F(DiscoveryTest, TwoInstancesListEachOtherButNeverThemselves) {
  alpha.start();
  queue.runPending();
  ASSERT_FALSE(alpha.lists.empty()) << "the first result set comes also when nobody else is there";
  EXPECT_TRUE(alpha.peers().empty());

  beta.start();
  queue.runPending();
  EXPECT_EQ(advertised(), (std::vector<std::string>{"Alpha", "Beta"}));

  ASSERT_EQ(alpha.peers().size(), 1u);
  const DiscoveredPeer& b = alpha.peers()[0];
  EXPECT_EQ(b.id, "B-ID");
  EXPECT_EQ(b.name, "Beta");
  EXPECT_TRUE(b.encrypted);
  EXPECT_TRUE(b.canReceive());
  EXPECT_EQ(b.version, "1.4");
  // Two links in common give one entry with two endpoints, not two entries for beta.
  ASSERT_EQ(b.endpoints.size(), 2u);
  EXPECT_EQ(b.endpoints[0].port, beta.discovery->listenerPort());
  EXPECT_NE(b.endpoints[0].port, 0);
  EXPECT_EQ(b.bestLink(), LinkKind::ethernet);
  // Wired wins over Wi-Fi, and the name is that of alpha's own interface, not beta's enp3s0.
  EXPECT_EQ(b.preferredInterface()->name, "eth0");

  // Alpha was advertised before beta began to browse, and is listed all the same.
  ASSERT_EQ(beta.peers().size(), 1u);
  EXPECT_EQ(beta.peers()[0].id, "A-ID");
  EXPECT_TRUE(alpha.log->lines().size() >= 1);
  EXPECT_EQ(alpha.log->lines()[0], "Orvelline: Browser-Status ready");
}

TEST_F(DiscoveryTest, UpdatedTxtReachesTheOthers) {
  alpha.start();
  beta.start();
  queue.runPending();
  auto txt = beta.txt;
  txt["busy"] = "1";
  txt["name"] = "Beta im Büro";
  beta.discovery->updateTXT("Beta im Büro", txt);
  queue.runPending();

  // Still one entry: the new service name replaces "Beta" instead of adding a second peer.
  ASSERT_EQ(alpha.peers().size(), 1u);
  EXPECT_TRUE(alpha.peers()[0].busy);
  EXPECT_FALSE(alpha.peers()[0].canReceive());
  EXPECT_EQ(alpha.peers()[0].name, "Beta im Büro");
  EXPECT_EQ(advertised(), (std::vector<std::string>{"Alpha", "Beta im Büro"}));
}

TEST_F(DiscoveryTest, UpdateBeforeStartDoesNothing) {
  beta.discovery->updateTXT("Beta", beta.txt);
  queue.runPending();
  EXPECT_TRUE(advertised().empty());
}

TEST_F(DiscoveryTest, FailuresRestartTwoSecondsLaterWithTheLatestTxt) {
  alpha.start();
  beta.start();
  queue.runPending();
  // Emptied so that the check below proves a new result arrived after the failure.
  alpha.lists.clear();

  beta.dns->failAll("responder gone");
  queue.runPending();
  EXPECT_EQ(beta.log->lines().back(), "Orvelline: Browser-Status failed(responder gone)");
  EXPECT_EQ(advertised(), std::vector<std::string>{"Alpha"});
  ASSERT_FALSE(alpha.lists.empty());
  EXPECT_TRUE(alpha.peers().empty()) << "a computer no longer among the results is missing from the list";

  // Meanwhile the advertised state changes: the restart advertises the new one.
  auto txt = beta.txt;
  txt["busy"] = "1";
  beta.discovery->updateTXT("Beta", txt);
  // 1.5 s is short of the delay; the next 0.5 s makes 2 s and brings the restart.
  queue.advance(1.5);
  EXPECT_EQ(advertised(), std::vector<std::string>{"Alpha"});
  queue.advance(0.5);
  EXPECT_EQ(advertised(), (std::vector<std::string>{"Alpha", "Beta"}));
  ASSERT_EQ(alpha.peers().size(), 1u);
  EXPECT_TRUE(alpha.peers()[0].busy);
  EXPECT_EQ(beta.log->lines().back(), "Orvelline: Browser-Status ready");
  EXPECT_EQ(beta.peers().size(), 1u) << "the new browser lists alpha again";

  // Any number of times.
  beta.dns->failAll("again");
  queue.advance(Discovery::kRestartDelay);
  EXPECT_EQ(advertised(), (std::vector<std::string>{"Alpha", "Beta"}));
  // A restart that left a timer armed would show here.
  EXPECT_EQ(queue.pendingTimers(), 0u);
}

TEST_F(DiscoveryTest, AcceptedConnectionsGoToOnIncoming) {
  std::vector<std::uint16_t> peerPorts;
  alpha.discovery->onIncoming = [&](link::TcpSocket socket) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // The far end's port of an accepted socket is the client's local port, which matches each
    // socket to its client.
    ASSERT_EQ(::getpeername(socket.descriptor(), reinterpret_cast<sockaddr*>(&peer), &length), 0);
    peerPorts.push_back(test::portOf(peer));
  };
  alpha.start();
  queue.runPending();
  std::uint16_t port = alpha.discovery->listenerPort();
  ASSERT_NE(port, 0);

  std::vector<std::uint16_t> localPorts;
  std::vector<std::unique_ptr<test::RawPeer>> clients;
  // The same port has to answer on IPv4 and on IPv6.
  for (const char* address : {"127.0.0.1", "::1"}) {
    auto client = std::make_unique<test::RawPeer>(port, address);
    if (!client->connected()) {
      ADD_FAILURE() << address << ": " << std::strerror(errno);
      // A client that failed adds no port, so the wait below doesn't count on a connection that
      // never comes.
      continue;
    }
    localPorts.push_back(client->localPort());
    // Keeps the connection open until the accepting side has been asked for its peer.
    clients.push_back(std::move(client));
  }
  EXPECT_TRUE(queue.runUntil([&] { return peerPorts.size() == localPorts.size(); }));
  EXPECT_EQ(peerPorts, localPorts);
}

TEST_F(DiscoveryTest, NothingHappensOnceTheDiscoveryIsGone) {
  alpha.start();
  beta.start();
  queue.runPending();
  std::size_t lists = alpha.lists.size();
  // Queued before alpha's discovery goes, so work meant for it may still be pending when it is
  // destroyed. The 10 s below also cover beta's restart.
  beta.discovery->updateTXT("Beta", beta.txt);
  alpha.discovery.reset();
  beta.dns->failAll("gone");
  queue.advance(10);
  EXPECT_EQ(alpha.lists.size(), lists);
}

}  // namespace
}  // namespace orv::link
