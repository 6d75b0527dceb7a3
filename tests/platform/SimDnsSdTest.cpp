/*
 * Puts three simulated machines on one shared registry and lets them advertise and browse
 * services. Machines see each other only through interfaces on the same named network. Callbacks
 * are posted to a manual queue, so nothing arrives until runPending(), and a returned handle keeps
 * its browse or advertisement going until it is dropped.
 */
#include "platform/sim/SimDnsSd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ManualQueue.h"

namespace orv::platform::sim {
namespace {

constexpr const char* kType = "_orvelnet._tcp";

// One TXT entry in wire form, a length byte and then the text: "id=a" becomes 4, 'i', 'd', '=',
// 'a'. The length has to fit in one byte, so an entry may have at most 255 characters.
base::Bytes txt(std::string_view entry) {
  base::Bytes out;
  out.push_back(static_cast<std::uint8_t>(entry.size()));
  for (char c : entry) out.push_back(static_cast<std::uint8_t>(c));
  return out;
}

// Records what a browse or an advertisement reports. The handlers capture this, so a Watcher is
// declared before the handles that use it and outlives them.
struct Watcher {
  std::vector<DnsSdResult> results;
  int deliveries = 0;
  std::vector<std::string> states;
  DnsSdResultsHandler onResults() {
    return [this](const std::vector<DnsSdResult>& r) {
      // A delivery is the full current list, so it replaces the old one instead of adding to it.
      results = r;
      ++deliveries;
    };
  }
  DnsSdStateHandler onState() {
    return [this](DnsSdState s, const std::string& detail) { states.push_back(describe(s, detail)); };
  }
};

class SimDnsSdTest : public testing::Test {
 protected:
  // The second string of each interface is the network it is attached to. That one is matched
  // between machines, which is why eth0 and enp3s0 can meet on "lan".
  std::shared_ptr<DnsSdRegistry> net = DnsSdRegistry::create();
  // alpha is wired and on Wi-Fi, beta only on Wi-Fi, gamma only wired.
  SimDnsSd alpha{
      net, "alpha", {{"eth0", "lan", {"10.0.0.1"}}, {"wlan0", "air", {"10.1.0.1", "fe80::1%wlan0"}}}};
  SimDnsSd beta{net, "beta", {{"wlp2s0", "air", {"10.1.0.2"}}}};
  SimDnsSd gamma{net, "gamma", {{"enp3s0", "lan", {"10.0.0.3"}}}};
  base::ManualQueue queue;
};

TEST_F(SimDnsSdTest, ResultsComeOncePerSharedNetworkWithTheOwnServiceIncluded) {
  Watcher w;
  auto browse = beta.browse(kType, queue, w.onResults(), w.onState());
  auto ad = alpha.advertise({"Alpha", kType, 4000, txt("id=a")}, queue, {});
  auto own = beta.advertise({"Beta", kType, 4001, txt("id=b")}, queue, {});
  auto unreachable = gamma.advertise({"Gamma", kType, 4002, txt("id=c")}, queue, {});
  queue.runPending();

  EXPECT_EQ(w.states, std::vector<std::string>{"ready"});
  // Beta shares only "air" with alpha and nothing with gamma, which leaves Alpha and its own
  // service. The endpoint names the browser's interface, wlp2s0, but carries the addresses alpha
  // has on that network.
  ASSERT_EQ(w.results.size(), 2u);
  EXPECT_EQ(
      w.results[0].endpoint,
      (DnsSdEndpoint{"Alpha", kType, "local", "wlp2s0", "alpha.local", {"10.1.0.1", "fe80::1%wlan0"}, 4000}));
  EXPECT_EQ(w.results[0].txt, txt("id=a"));
  EXPECT_EQ(describe(w.results[0].endpoint), "Alpha._orvelnet._tcp.local (10.1.0.1:4000)");
  EXPECT_EQ(w.results[1].endpoint.name, "Beta");
  EXPECT_EQ(w.results[1].endpoint.addresses, std::vector<std::string>{"10.1.0.2"});

  // gamma sees alpha over the wire only, and alpha sees gamma the same way.
  Watcher g;
  auto gammaBrowse = gamma.browse(kType, queue, g.onResults(), {});
  queue.runPending();
  ASSERT_EQ(g.results.size(), 2u);
  EXPECT_EQ(g.results[0].endpoint.interfaceName, "enp3s0");
  EXPECT_EQ(g.results[0].endpoint.addresses, std::vector<std::string>{"10.0.0.1"});
  EXPECT_EQ(g.results[1].endpoint.name, "Gamma");
}

TEST_F(SimDnsSdTest, CollidingNamesAreRenamedAndUpdatesReachBrowsers) {
  Watcher w;
  auto browse = alpha.browse(kType, queue, w.onResults(), {});
  auto first = alpha.advertise({"Atelier", kType, 4000, txt("busy=0")}, queue, {});
  auto second = gamma.advertise({"Atelier", kType, 4001, {}}, queue, {});
  queue.runPending();
  // The later service gets the suffix, even though it runs on another machine.
  EXPECT_EQ(net->advertisedNames(kType), (std::vector<std::string>{"Atelier", "Atelier #2"}));

  int before = w.deliveries;
  first->update("Atelier", txt("busy=1"));
  queue.runPending();
  // One update gives one delivery, although the service shows up on two networks.
  EXPECT_EQ(w.deliveries, before + 1);
  EXPECT_EQ(w.results.at(0).txt, txt("busy=1"));

  // A new name is a new service: the name is free again for the other one's next start.
  first->update("Studio", txt("busy=1"));
  queue.runPending();
  // The suffixed name stays as it is while running, even though "Atelier" has become free.
  EXPECT_EQ(net->advertisedNames(kType), (std::vector<std::string>{"Atelier #2", "Studio"}));

  second.reset();
  queue.runPending();
  EXPECT_EQ(net->advertisedNames(kType), std::vector<std::string>{"Studio"});
  EXPECT_EQ(w.results.size(), 2u);  // Studio on eth0 and on wlan0
}

TEST_F(SimDnsSdTest, FailingAMachineReportsOnceAndGoneHandlesStaySilent) {
  Watcher kept;
  Watcher dropped;
  auto browse = beta.browse(kType, queue, kept.onResults(), kept.onState());
  // Shares the browse's state handler, so kept.states holds entries from both handles: two ready,
  // then two failed.
  auto ad = beta.advertise({"Beta", kType, 4001, {}}, queue, kept.onState());
  auto other = beta.browse(kType, queue, dropped.onResults(), dropped.onState());
  queue.runPending();
  // Dropped before the failure, so its watcher must not hear of it.
  other.reset();
  int delivered = kept.deliveries;

  beta.failAll("responder gone");
  // Alpha is another machine and still works. Beta's browse would have listed this service had it
  // not failed.
  auto late = alpha.advertise({"Alpha", kType, 4000, {}}, queue, {});
  queue.runPending();

  EXPECT_EQ(kept.states,
            (std::vector<std::string>{"ready", "ready", "failed(responder gone)", "failed(responder gone)"}));
  EXPECT_EQ(kept.deliveries, delivered) << "a failed browse gets no more results";
  EXPECT_EQ(dropped.states, std::vector<std::string>{"ready"});
  // The failure also withdrew beta's own advertisement.
  EXPECT_EQ(net->advertisedNames(kType), std::vector<std::string>{"Alpha"});
}

}  // namespace
}  // namespace orv::platform::sim
