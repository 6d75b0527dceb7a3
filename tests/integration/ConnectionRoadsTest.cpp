// Two application cores in one process, each with its own settings, trust directory,
// discovery and sessions, finding each other through one simulated DNS-SD network and
// talking over real, encrypted connections on 127.0.0.1. The pairing windows stand for
// both users; the sessions are simulated ones that end when their connection closes.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/PeerDiscovery.h"
#include "link/Pairing.h"
#include "link/PairingWindow.h"
#include "link/Trust.h"
#include "model/AppSettings.h"
#include "platform/sim/CapturedSystemLog.h"
#include "platform/sim/FixedNetworkInterfaces.h"
#include "platform/sim/MemoryDefaults.h"
#include "platform/sim/SimDnsSd.h"
#include "services/Loc.h"
#include "services/Log.h"
#include "services/SimSet.h"
#include "services/SystemInfo.h"
#include "support/TestSupport.h"
#include "support/app/SimSessions.h"

namespace orv::app {
namespace {

using services::L;

// What a user does at a pairing window once the code shows.
enum class AtTheWindow { confirm, refuse };

struct ScriptedWindow final : link::PairingWindow {
  std::shared_ptr<link::Pairing> pairing;
  bool incoming = false;
  int closes = 0;
  void close() override { ++closes; }
};

// One computer: its settings, trust store, discovery on the shared network, sessions, and
// the application state made from them.
class Core {
 public:
  Core(const std::shared_ptr<platform::sim::DnsSdRegistry>& net, const std::filesystem::path& dir,
       base::Clock& clock, const std::string& id, const std::string& name)
      : settings(std::make_shared<platform::sim::MemoryDefaults>()), trust(dir / id) {
    sessions.followConnections = true;
    // The loopback interface stands for a wired one: the dial's first attempt goes over it.
    platform::NetworkInterface lo;
    lo.name = "lo";
    lo.type = platform::InterfaceType::wiredEthernet;
    lo.up = true;
    PeerDiscovery::NetworkOptions network;
    network.discovery.dnsSd = std::make_shared<platform::sim::SimDnsSd>(
        net, name, std::vector<platform::sim::SimInterface>{{"lo", "lan", {"127.0.0.1"}}});
    network.discovery.interfaces =
        std::make_shared<platform::sim::FixedNetworkInterfaces>(std::vector<platform::NetworkInterface>{lo});
    network.discovery.systemLog = std::make_shared<platform::sim::CapturedSystemLog>();
    network.trust = &trust;

    AppState::Options options;
    options.settings = &settings;
    options.discovery = PeerDiscovery::onNetwork(std::move(network));
    options.sessions = sessions.factory();
    options.trust = &trust;
    options.clock = &clock;
    options.makeWindow = [this](const std::shared_ptr<link::Pairing>& pairing, bool incoming) {
      auto w = std::make_shared<ScriptedWindow>();
      w->pairing = pairing;
      w->incoming = incoming;
      windows.push_back(w);
      // The user reads the code and answers, on the next turn of the main queue.
      pairing->onChange = [this, weak = std::weak_ptr<link::Pairing>(pairing)] {
        auto p = weak.lock();
        if (!p || !p->code() || p->confirmed() || p->finished()) return;
        base::Queue::main().async([this, weak] {
          auto q = weak.lock();
          if (!q || q->finished()) return;
          if (atTheWindow == AtTheWindow::confirm) {
            q->confirm();
          } else {
            q->cancel();
          }
        });
      };
      return w;
    };
    options.demo = false;
    options.me = test::card(id, name);
    app = AppState::create(std::move(options));
  }

  // The other computer as this one sees it, once it does.
  std::optional<link::DiscoveredPeer> seen(const std::string& id) const {
    for (const auto& p : app->peers.get()) {
      if (p.id == id) return p;
    }
    return std::nullopt;
  }
  std::optional<SessionRole> roleWith(const std::string& id) const {
    for (const auto& s : app->sessions.get()) {
      if (s.id() == id) return s.role;
    }
    return std::nullopt;
  }

  model::AppSettings settings;
  link::Trust trust;
  test::SimSessionFactory sessions;
  std::vector<std::shared_ptr<ScriptedWindow>> windows;
  AtTheWindow atTheWindow = AtTheWindow::confirm;
  std::shared_ptr<AppState> app;
};

class ConnectionRoadsTest : public testing::Test {
 protected:
  ConnectionRoadsTest() {
    services::Log::setFile(dir / "Orvelline.log");
    a = std::make_unique<Core>(net, dir.path(), *main, "A-1", "Alpha");
    b = std::make_unique<Core>(net, dir.path(), *main, "B-1", "Beta");
  }
  ~ConnectionRoadsTest() override {
    a.reset();
    b.reset();
    // What the connections' threads still post finds nothing.
    (*main).runUntil([] { return false; }, 0.2);
  }

  void startBoth() {
    a->app->start();
    b->app->start();
    ASSERT_TRUE(until([&] { return a->seen("B-1") && b->seen("A-1"); }));
  }
  bool until(const std::function<bool()>& done) { return (*main).runUntil(done, 20); }
  // Moves the virtual clock by whole ticks until `done`, letting the connections work in
  // between.
  bool ticksUntil(const std::function<bool()>& done, int ticks) {
    for (int i = 0; i < ticks; ++i) {
      if (done()) return true;
      (*main).advance(AppState::kTickSeconds);
      (*main).runUntil(done, 0.5);
    }
    return done();
  }
  bool connected() {
    return a->roleWith("B-1") == SessionRole::source && b->roleWith("A-1") == SessionRole::display;
  }
  bool apart() { return a->app->sessions.get().empty() && b->app->sessions.get().empty(); }

  test::SimSet sim;
  test::ScopedMainQueue main;
  test::TempDir dir;
  std::shared_ptr<platform::sim::DnsSdRegistry> net = platform::sim::DnsSdRegistry::create();
  std::unique_ptr<Core> a;
  std::unique_ptr<Core> b;
};

TEST_F(ConnectionRoadsTest, SendingPairsOnceAndComesBackWithoutPairing) {
  startBoth();
  a->app->sendScreen(*a->seen("B-1"));
  ASSERT_TRUE(until([&] { return connected(); }));
  EXPECT_FALSE(a->app->connectingPeerID.get());
  EXPECT_FALSE(a->app->message.get());
  ASSERT_EQ(a->windows.size(), 1u);
  ASSERT_EQ(b->windows.size(), 1u);
  EXPECT_FALSE(a->windows[0]->incoming);
  EXPECT_TRUE(b->windows[0]->incoming);
  EXPECT_EQ(a->windows[0]->closes, 1);
  EXPECT_EQ(b->windows[0]->closes, 1);
  EXPECT_TRUE(a->trust.isTrusted(std::optional(b->trust.identity().publicKey()), "B-1"));
  EXPECT_TRUE(b->trust.isTrusted(std::optional(a->trust.identity().publicKey()), "A-1"));
  EXPECT_EQ(a->trust.peers().size(), 1u);
  EXPECT_EQ(b->trust.peers().size(), 1u);
  EXPECT_EQ(a->settings.lastPeerIDs.get(), std::vector<std::string>{"B-1"});
  EXPECT_EQ(a->settings.lastPeerName.get(), "Beta");
  EXPECT_EQ(b->settings.resumePeerID.get(), "A-1");

  // Ended by hand; the next connection needs no pairing.
  a->app->disconnect(std::nullopt);
  ASSERT_TRUE(until([&] { return apart(); }));
  a->app->sendScreen(*a->seen("B-1"));
  ASSERT_TRUE(until([&] { return connected(); }));
  EXPECT_EQ(a->windows.size(), 1u);
  EXPECT_EQ(b->windows.size(), 1u);
}

TEST_F(ConnectionRoadsTest, ALostConnectionIsMadeAgainByTheSender) {
  startBoth();
  a->settings.autoReconnect.set(true);
  b->settings.resumeAfterSleep.set(false);  // only the sender comes back here
  a->app->sendScreen(*a->seen("B-1"));
  ASSERT_TRUE(until([&] { return connected(); }));
  auto first = b->sessions.display("A-1");
  ASSERT_TRUE(first);

  first->conn->cancel();  // the receiver's connection drops
  ASSERT_TRUE(until([&] { return apart(); }));
  EXPECT_EQ(a->app->quickFailures(), 1);
  ASSERT_TRUE(ticksUntil([&] { return connected(); }, 10));
  EXPECT_NE(b->sessions.display("A-1"), first);
  EXPECT_EQ(a->windows.size(), 1u);
  EXPECT_EQ(b->windows.size(), 1u);
  EXPECT_FALSE(a->app->message.get());
}

TEST_F(ConnectionRoadsTest, ShowingHereAsksTheOtherComputerForItsPicture) {
  startBoth();
  b->app->showHere(*b->seen("A-1"));
  ASSERT_TRUE(until([&] { return connected(); }));
  EXPECT_EQ(b->windows.size(), 1u);
  EXPECT_EQ(a->windows.size(), 1u);
  // The accepting side started with the levels 0.5 and 0.5.
  EXPECT_EQ(a->app->sessions.get().at(0).remoteBrightness, 0.5F);
  EXPECT_EQ(b->settings.resumePeerID.get(), "A-1");
  EXPECT_TRUE(a->settings.lastPeerIDs.get().empty());
}

TEST_F(ConnectionRoadsTest, ARefusalOnEitherSideLeavesBothTrustStoresAsTheyWere) {
  struct Case {
    const char* name;
    bool visible;          // B is offered as a display
    AtTheWindow atA, atB;  // what the users do at the windows
    std::string message;   // what A's user reads
  };
  const std::vector<Case> cases = {
      // The other side's refusals arrive in German, whatever language either side shows.
      {"not offered", false, AtTheWindow::confirm, AtTheWindow::confirm,
       services::wireText("%@ ist nicht als Display freigegeben.", "Beta")},
      {"refused there", true, AtTheWindow::confirm, AtTheWindow::refuse,
       // The gate names the computer as the system calls it.
       services::wireText("%@ hat die Kopplung abgelehnt.", services::SystemInfo::computerName())},
      {"refused here", true, AtTheWindow::refuse, AtTheWindow::confirm,
       L("Die Kopplung mit %@ wurde nicht abgeschlossen.", "Beta")},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    test::TempDir own;
    auto net2 = platform::sim::DnsSdRegistry::create();
    auto alpha = std::make_unique<Core>(net2, own.path(), *main, "A-1", "Alpha");
    auto beta = std::make_unique<Core>(net2, own.path(), *main, "B-1", "Beta");
    beta->settings.visibleAsDisplay.set(k.visible);
    alpha->atTheWindow = k.atA;
    beta->atTheWindow = k.atB;
    alpha->app->start();
    beta->app->start();
    ASSERT_TRUE(until([&] { return alpha->seen("B-1").has_value(); }));
    alpha->app->sendScreen(*alpha->seen("B-1"));
    ASSERT_TRUE(until([&] { return !alpha->app->connectingPeerID.get() && alpha->app->message.get(); }));
    EXPECT_EQ(alpha->app->message.get(), k.message);
    EXPECT_TRUE(alpha->app->sessions.get().empty());
    EXPECT_TRUE(beta->app->sessions.get().empty());
    EXPECT_TRUE(alpha->trust.peers().empty());
    EXPECT_TRUE(beta->trust.peers().empty());
    // Every window that opened is closed again (the other side's once its link closed).
    auto allClosed = [](const Core& core) {
      return std::all_of(core.windows.begin(), core.windows.end(),
                         [](const auto& w) { return w->closes == 1; });
    };
    EXPECT_TRUE(allClosed(*alpha));
    EXPECT_TRUE(until([&] { return allClosed(*beta); }));
    EXPECT_EQ(alpha->windows.size(), k.visible ? 1u : 0u);
    alpha.reset();
    beta.reset();
    (*main).runUntil([] { return false; }, 0.1);
  }
}

}  // namespace
}  // namespace orv::app
