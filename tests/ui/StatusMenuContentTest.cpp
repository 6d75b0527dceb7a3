/*
 * Checks what the status menu and its icon show for a given WindowData, without running the
 * application. Each situation is built by hand from the window fixtures, passed to statusMenu and
 * turned by lines into one string per entry, so titles, order, separators, disabled state, actions
 * and shortcuts are compared in one go. The icon tests pass sessions alone to statusIcon and
 * compare symbol, tooltip and description. Expected texts are German unless a test sets another
 * language for its own scope.
 */
#include "ui/StatusMenuContent.h"

#include <gtest/gtest.h>

#include "WindowFixtures.h"
#include "support/TestSupport.h"

namespace orv::ui {
namespace {

using test::display;
using test::peer;
using test::source;
using test::window;
using test::withSessions;

// One line per entry: "---" for a separator; else the title, "(aus)" when disabled, the
// action with its peer, and the shortcut hint.
std::vector<std::string> lines(const std::vector<MenuEntry>& entries) {
  // A disabled entry "Keller hier zeigen" with action showHere and peer "q" becomes "Keller hier
  // zeigen (aus) -> showHere(q)". The action is written even when the entry is disabled, so the
  // tests also pin down what a greyed entry carries.
  std::vector<std::string> out;
  for (const auto& e : entries) {
    if (e.separator) {
      out.push_back("---");
      continue;
    }
    std::string line = e.title;
    if (!e.enabled) line += " (aus)";
    if (e.action != MenuAction::none) line += std::string(" -> ") + menuActionName(e.action);
    if (e.peerID) line += "(" + *e.peerID + ")";
    if (!e.shortcut.empty()) line += " [" + e.shortcut + "]";
    out.push_back(line);
  }
  return out;
}

// A nearby computer that offers both directions.
PeerData both(std::string id, std::string name) {
  // The fixture's peer already has displayAvailable set, so adding remoteStart is enough for both
  // directions.
  PeerData p = peer(std::move(id), std::move(name));
  p.remoteStart = true;
  return p;
}

class StatusMenuContentTest : public testing::Test {
 protected:
  // As a member it is set up before the test body builds any menu, and it lasts until the test is
  // over.
  orv::test::ScopedLanguage german_{model::AppLanguage::de};
};

TEST_F(StatusMenuContentTest, EntriesForEachSituation) {
  struct Case {
    const char* name;
    WindowData w;
    std::vector<std::string> expected;
  };
  WindowData nearby = window();
  nearby.peers = {both("p", "Atelier")};
  // These peers have the same IDs as the two sessions used with them below. A computer that is
  // already receiving gets an entry to disconnect it, and none to send to it again.
  WindowData sendingTwo = window();
  sendingTwo.peers = {peer("r0", "Büro"), peer("r1", "Küche")};
  // The peer stays in the list and still offers both directions, yet its entries give way to the
  // single disabled line about connecting.
  WindowData connecting = nearby;
  connecting.connectingPeerID = "p";
  WindowData pullOnly = window();
  pullOnly.peers = {peer("p", "Atelier"), peer("q", "Keller")};
  for (auto& p : pullOnly.peers) {
    // Without displayAvailable there is no entry for sending to these peers, so only showHere
    // remains.
    p.displayAvailable = false;
    p.remoteStart = true;
  }
  // Busy disables the entry of "q" but keeps it in the menu, while "p" stays enabled.
  pullOnly.peers[1].busy = true;
  WindowData withUpdate = window();
  withUpdate.availableVersion = "2.1";
  WindowData shared = window();
  // One known peer is enough to suppress the line saying that no other Mac was found, even though
  // it leads to no entry of its own.
  shared.peers = {peer("p", "Atelier")};
  shared.peers[0].displayAvailable = false;  // offers nothing, but is there
  WindowData full = window();
  // The first three peers match the three sessions and drop out as targets; only "p" is left to
  // show what happens to a further push.
  full.peers = {peer("r0", "A"), peer("r1", "B"), peer("r2", "C"), both("p", "Atelier")};

  const std::string open = "Orvelline öffnen -> openWindow";
  const std::string quit = "Beenden -> quit";
  // withSessions derives canShowHere and canAddDisplay from the sessions. Any session rules out
  // showHere, so beside one receiver "p" keeps only its push, worded as a further screen. A
  // displaying session rules out both, and "p" vanishes from the menu. With three receivers the
  // push stays visible but disabled.
  const Case cases[] = {
      {"idle, nobody there", window(), {"Kein anderer Mac gefunden (aus)", "---", open, quit}},
      {"displaying, keyboard over there",
       withSessions(nearby, {display("d", "iMac", true)}),
       {"Verbunden mit Peer iMac (aus)", "Zum MacBook wechseln -> toggleControl [Ctrl+Alt+Meta+Return]",
        "---", "Trennen -> disconnectAll", "---", open, quit}},
      {"displaying, keyboard here",
       withSessions(nearby, {display("d", "iMac", false)}),
       {"Verbunden mit Peer iMac (aus)", "Zum iMac wechseln -> toggleControl [Ctrl+Alt+Meta+Return]", "---",
        "Trennen -> disconnectAll", "---", open, quit}},
      {"one receiver and a peer offering both",
       withSessions(nearby, {source("r0", "iMac", true)}),
       {"Peer iMac trennen -> disconnectOne(r0)", "---",
        "Atelier als weiteren Bildschirm nutzen -> sendScreen(p)", "---", open, quit}},
      {"two receivers, nobody else",
       withSessions(sendingTwo, {source("r0", "iMac", true), source("r1", "Mac mini", false)}),
       {"Peer iMac trennen -> disconnectOne(r0)", "Peer Mac mini trennen -> disconnectOne(r1)",
        "Alle trennen -> disconnectAll", "---", "---", open, quit}},
      {"three receivers: the push is disabled",
       withSessions(full,
                    {source("r0", "iMac", true), source("r1", "iMac", false), source("r2", "iMac", false)}),
       {"Peer iMac trennen -> disconnectOne(r0)", "Peer iMac trennen -> disconnectOne(r1)",
        "Peer iMac trennen -> disconnectOne(r2)", "Alle trennen -> disconnectAll", "---",
        "Atelier als weiteren Bildschirm nutzen (aus) -> sendScreen(p)", "---", open, quit}},
      {"a peer offering both, nothing running",
       nearby,
       {"Atelier hier zeigen -> showHere(p)", "Diesen Mac auf Atelier zeigen -> sendScreen(p)", "---", open,
        quit}},
      {"connecting", connecting, {"Verbinde … (aus)", "---", open, quit}},
      {"remote start only, one busy",
       pullOnly,
       {"Atelier hier zeigen -> showHere(p)", "Keller hier zeigen (aus) -> showHere(q)", "---", open, quit}},
      {"a peer that offers nothing", shared, {"---", open, quit}},
      {"an update found",
       withUpdate,
       {"Kein anderer Mac gefunden (aus)", "---", "Auf Version 2.1 aktualisieren … -> update", open, quit}},
  };
  for (const auto& c : cases) {
    // Names the situation in a failure message, since every row fails at the same line.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lines(statusMenu(c.w)), c.expected);
  }
}

TEST_F(StatusMenuContentTest, APeerThatIsSendingOrBusyCannotTakeTheScreen) {
  WindowData w = window();
  w.peers = {peer("s", "Sendet"), peer("b", "Belegt")};
  // Sending and busy are set on different peers, so each is shown to disable the entry by itself.
  w.peers[0].sending = true;
  w.peers[1].busy = true;
  EXPECT_EQ(lines(statusMenu(w)),
            (std::vector<std::string>{"Diesen Mac auf Sendet zeigen (aus) -> sendScreen(s)",
                                      "Diesen Mac auf Belegt zeigen (aus) -> sendScreen(b)", "---",
                                      "Orvelline öffnen -> openWindow", "Beenden -> quit"}));
}

TEST_F(StatusMenuContentTest, TitlesFollowTheLanguage) {
  // Takes over from the fixture's German inside this test and is destroyed first, which keeps the
  // two scopes nested.
  orv::test::ScopedLanguage english{model::AppLanguage::en};
  WindowData w = withSessions(window(), {display("d", "iMac", true)});
  w.availableVersion = "2.1";
  // The "(aus)" stays German because lines adds it; it is not part of the menu's own text.
  EXPECT_EQ(lines(statusMenu(w)),
            (std::vector<std::string>{
                "Connected to Peer iMac (aus)", "Switch to MacBook -> toggleControl [Ctrl+Alt+Meta+Return]",
                "---", "Disconnect -> disconnectAll", "---", "Update to version 2.1 … -> update",
                "Open Orvelline -> openWindow", "Quit -> quit"}));
  EXPECT_EQ(lines(statusMenu(window())).front(), "No other Mac found (aus)");
}

TEST_F(StatusMenuContentTest, SymbolAndTooltipFollowTheFirstSession) {
  struct Case {
    const char* name;
    std::vector<SessionData> sessions;
    const char* symbol;
    const char* tooltip;
  };
  const Case cases[] = {
      {"nothing running", {}, "rectangle.on.rectangle", "Orvelline"},
      {"showing, keyboard over there",
       {display("d", "iMac", true)},
       "rectangle.on.rectangle.angled",
       "Orvelline – verbunden mit Peer iMac"},
      {"showing, keyboard here",
       {display("d", "iMac", false)},
       "rectangle.on.rectangle.slash",
       "Orvelline – verbunden mit Peer iMac"},
      {"sending to two",
       {source("a", "iMac", true), source("b", "Mac mini", false)},
       "rectangle.on.rectangle.angled",
       "Orvelline – verbunden mit Peer iMac, Peer Mac mini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The symbol depends on the role and, for a displaying session, on where the keyboard is:
    // "slash" stands for a keyboard that stays here. The tooltip lists the names of all sessions,
    // joined by commas.
    const auto icon = statusIcon(c.sessions);
    EXPECT_EQ(icon.symbol, c.symbol);
    EXPECT_EQ(icon.tooltip, c.tooltip);
    EXPECT_EQ(icon.description, "Orvelline");
  }
  // A sending session's forwarding flag does not change the symbol.
  SessionData off = source("a", "iMac", true);
  // The same flag set to false on a displaying session gives the "slash" symbol in the table
  // above.
  off.forwarding = false;
  EXPECT_EQ(statusIcon({off}).symbol, "rectangle.on.rectangle.angled");
}

}  // namespace
}  // namespace orv::ui
