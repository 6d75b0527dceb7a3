/*
 * Plays the part of a menu click: an entry is taken from statusMenu, the state may change, and
 * then perform gets the entry's action and peer ID. The fixture starts an AppHarness, feeds peers
 * through its discovery and gives StatusMenuCommands handlers that write to calls_. Actions meant
 * for the program are read back from calls_, those on sessions from the application state and the
 * session objects of the harness. After peers are delivered or sessions begin or end, the harness
 * runs before the state is checked; a keyboard switch shows at once.
 */
#include "ui/StatusMenuCommands.h"

#include <gtest/gtest.h>

#include "support/app/AppHarness.h"
#include "ui/LiveWindowData.h"

namespace orv::ui {
namespace {

link::DiscoveredPeer nearbyPeer(std::string id, std::string name) {
  link::DiscoveredPeer p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.displayAvailable = true;
  p.remoteStart = true;
  return p;
}

class StatusMenuCommandsTest : public testing::Test {
 protected:
  StatusMenuCommandsTest() {
    h_.start();
    StatusMenuHandlers handlers;
    // The peer's name is recorded, not its ID, so a test can tell a current peer from an outdated
    // copy with the same ID.
    handlers.peers.showHere = [this](const link::DiscoveredPeer& p) {
      calls_.push_back("showHere " + p.name);
    };
    handlers.peers.sendScreen = [this](const link::DiscoveredPeer& p) {
      calls_.push_back("sendScreen " + p.name);
    };
    handlers.openWindow = [this] { calls_.push_back("openWindow"); };
    handlers.quit = [this] { calls_.push_back("quit"); };
    commands_ = std::make_unique<StatusMenuCommands>(*h_, *updater_, std::move(handlers));
  }
  void deliver(const std::vector<link::DiscoveredPeer>& peers) {
    h_.discovery->deliverPeers(peers);
    h_.run();
  }
  // The entry of the menu as it would be built now that carries this action and peer.
  std::optional<MenuEntry> entry(MenuAction action, const std::string& peerID) {
    // Only the peers are copied, so this finds peer entries but none that depend on sessions. A
    // disabled entry is returned too.
    WindowData w;
    for (const auto& p : h_->peers.get()) w.peers.push_back(peerData(p));
    for (const auto& e : statusMenu(w)) {
      if (e.action == action && e.peerID == peerID) return e;
    }
    return std::nullopt;
  }

  orv::test::AppHarness h_;
  std::shared_ptr<app::Updater> updater_ = std::make_shared<app::Updater>(nullptr);
  std::vector<std::string> calls_;
  // Declared last and so destroyed first, while the harness and the updater it was built with
  // still exist.
  std::unique_ptr<StatusMenuCommands> commands_;
};

TEST_F(StatusMenuCommandsTest, APeerEntryFindsItsPeerAgainAtTheClick) {
  deliver({nearbyPeer("p", "Atelier"), nearbyPeer("q", "Keller")});
  auto push = entry(MenuAction::sendScreen, "p");
  auto pull = entry(MenuAction::showHere, "p");
  ASSERT_TRUE(push && pull);

  // Renamed while the menu stayed open: the click uses the peer as it is now.
  deliver({nearbyPeer("p", "Atelier oben"), nearbyPeer("q", "Keller")});
  // The entry was built for "Atelier", but the expected call names "Atelier oben": only the ID is
  // carried over from the menu.
  commands_->perform(push->action, push->peerID);
  // Gone meanwhile: the click does nothing.
  deliver({nearbyPeer("q", "Keller")});
  commands_->perform(push->action, push->peerID);
  commands_->perform(pull->action, pull->peerID);
  // A peer action without an ID adds no call, just like one whose peer is gone.
  commands_->perform(MenuAction::showHere, std::nullopt);
  commands_->perform(MenuAction::showHere, "q");
  EXPECT_EQ(calls_, (std::vector<std::string>{"sendScreen Atelier oben", "showHere Keller"}));
}

TEST_F(StatusMenuCommandsTest, TheKeyboardSwitchReadsTheDisplayingSessionAtTheClick) {
  auto d = h_.beginDisplay("S", "Sender");
  ASSERT_TRUE(d);
  h_.run();
  commands_->perform(MenuAction::toggleControl, std::nullopt);
  ASSERT_TRUE(h_->displaySession());
  EXPECT_FALSE(h_->displaySession()->forwarding);
  commands_->perform(MenuAction::toggleControl, std::nullopt);
  EXPECT_TRUE(h_->displaySession()->forwarding);
  // One call per switch, the first turning forwarding off and the second turning it on again; both
  // carry true as their second value.
  EXPECT_EQ(d->forwardingCalls, (std::vector<std::pair<bool, bool>>{{false, true}, {true, true}}));

  // The session ended while the menu was open: nothing to switch.
  d->end("weg");
  h_.run();
  ASSERT_FALSE(h_->displaySession());
  commands_->perform(MenuAction::toggleControl, std::nullopt);
  EXPECT_EQ(d->forwardingCalls.size(), 2U);
}

TEST_F(StatusMenuCommandsTest, DisconnectEndsOneOrEverySession) {
  auto a = h_.beginSource("a", "A");
  auto b = h_.beginSource("b", "B");
  auto c = h_.beginSource("c", "C");
  ASSERT_TRUE(a && b && c);
  h_.run();
  // Three sessions run side by side, so ending "b" can be told apart from ending the first, the
  // last or all of them.
  commands_->perform(MenuAction::disconnectOne, "b");
  h_.run();
  EXPECT_TRUE(b->stopped);
  EXPECT_FALSE(a->stopped || c->stopped);
  // An entry of a session that ended meanwhile ends nothing else.
  commands_->perform(MenuAction::disconnectOne, "b");
  h_.run();
  EXPECT_FALSE(a->stopped || c->stopped);
  commands_->perform(MenuAction::disconnectAll, std::nullopt);
  h_.run();
  EXPECT_TRUE(a->stopped && c->stopped);
  EXPECT_TRUE(h_->sessions.get().empty());
}

TEST_F(StatusMenuCommandsTest, WindowAndQuitGoToTheProgram) {
  commands_->perform(MenuAction::openWindow, std::nullopt);
  // The action none is performed between two that leave a trace, and the list below has no entry
  // for it.
  commands_->perform(MenuAction::none, std::nullopt);
  commands_->perform(MenuAction::quit, std::nullopt);
  EXPECT_EQ(calls_, (std::vector<std::string>{"openWindow", "quit"}));
}

}  // namespace
}  // namespace orv::ui
