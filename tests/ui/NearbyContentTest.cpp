/*
 * Checks what the nearby part of the window offers: its heading and body, the card of each peer
 * with chips and action buttons, and the column count of the grid. Tests build peers and sessions
 * from the fixtures, call nearby, peerCard, searching or gridColumns, and compare the result with
 * German literals. nearby chooses between the grid and the notes, while peerCard decides for a
 * single peer from both the peer's data and the window's state. chipLine and actionLine flatten a
 * card into one string, so that order, colour and enabled state are compared in one step.
 */
#include "ui/NearbyContent.h"

#include <gtest/gtest.h>

#include "WindowFixtures.h"
#include "services/SystemInfo.h"
#include "support/TestSupport.h"

namespace orv::ui {
namespace {

using test::display;
using test::peer;
using test::source;
using test::window;
using test::withSessions;

class NearbyContentTest : public testing::Test {
 protected:
  orv::test::ScopedLanguage german_{model::AppLanguage::de};
};

TEST_F(NearbyContentTest, HeadingAndBodyByTheFirstRuleThatHolds) {
  struct Case {
    const char* name;
    int receivers;     // sending sessions, with peers r0, r1, ...
    int othersNearby;  // further peers without a session
    const char* title;
    std::optional<std::string> count;
    const char* body;
  };
  // The receiver limit is looked at first: three receivers give limitNote even with two free
  // peers. Below the limit a free peer gives the grid. Without one, a running receiver gives
  // noPeerNote and an idle window searching. Heading and count depend on the receivers alone, so
  // one receiver reads "1/3" with or without other peers.
  const Case cases[] = {
      {"nothing", 0, 0, "Macs in der Nähe", std::nullopt, "searching"},
      {"one peer", 0, 1, "Macs in der Nähe", std::nullopt, "grid"},
      {"one receiver, nobody else", 1, 0, "Weiteren Mac als Bildschirm hinzufügen", "1/3", "noPeerNote"},
      {"one receiver and another peer", 1, 1, "Weiteren Mac als Bildschirm hinzufügen", "1/3", "grid"},
      {"three receivers and more peers", 3, 2, "Weiteren Mac als Bildschirm hinzufügen", "3/3", "limitNote"},
      {"three receivers, nobody else", 3, 0, "Weiteren Mac als Bildschirm hinzufügen", "3/3", "limitNote"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SessionData> sessions;
    WindowData w = window();
    for (int i = 0; i < c.receivers; ++i) {
      // Receivers get the prefix r and free peers the prefix p, so the check of the grid further
      // down can tell by the first letter whether a peer with a session slipped in.
      const std::string id = "r" + std::to_string(i);
      sessions.push_back(source(id, "iMac", i == 0));
      w.peers.push_back(peer(id, "Empfänger " + std::to_string(i)));  // discovery still lists them
    }
    for (int i = 0; i < c.othersNearby; ++i) w.peers.push_back(peer("p" + std::to_string(i), "Frei"));
    auto n = nearby(withSessions(w, sessions));
    EXPECT_EQ(n.title, c.title);
    EXPECT_EQ(n.count, c.count);
    EXPECT_STREQ(bodyName(n.body), c.body);
    if (n.body == NearbyBody::grid) {
      // Peers with a session leave the grid.
      ASSERT_EQ(n.peers.size(), static_cast<std::size_t>(c.othersNearby));
      for (const auto& p : n.peers) EXPECT_EQ(p.id.front(), 'p');
    } else {
      EXPECT_TRUE(n.peers.empty());
    }
  }
}

TEST_F(NearbyContentTest, TheNotesSayWhyThereIsNoGrid) {
  WindowData w = window();
  // Four peers against three receivers leave d free, which shows that the limit note wins over a
  // grid that would have something to show.
  w.peers = {peer("a", "A"), peer("b", "B"), peer("c", "C"), peer("d", "D")};
  auto full = nearby(
      withSessions(w, {source("a", "iMac", true), source("b", "iMac", false), source("c", "iMac", false)}));
  EXPECT_EQ(full.note, "Es werden bereits 3 Macs als Bildschirm genutzt – mehr gehen gleichzeitig nicht.");
  // The one peer left is a, which is also the receiver of the next call. A peer with a session
  // does not count as a further one, so the note about finding none appears.
  w.peers.resize(1);
  auto alone = nearby(withSessions(w, {source("a", "iMac", true)}));
  EXPECT_EQ(alone.note,
            "Kein weiterer Mac gefunden. Öffne Orvelline auf einem weiteren Mac, um ihn als zusätzlichen "
            "Bildschirm "
            "zu nutzen.");
}

TEST_F(NearbyContentTest, TheGridKeepsTheOrderOfThePeerList) {
  WindowData w = window();
  // The order z, a, m is sorted neither by id nor by name. With a taken out as a receiver, z must
  // still stand before m; sorting by either field would swap them.
  w.peers = {peer("z", "Zimmer"), peer("a", "Atelier"), peer("m", "Mitte")};
  auto n = nearby(withSessions(w, {source("a", "iMac", true)}));
  ASSERT_EQ(n.peers.size(), 2u);
  EXPECT_EQ(n.peers[0].id, "z");
  EXPECT_EQ(n.peers[1].id, "m");
}

TEST_F(NearbyContentTest, TheBadgeNamesThisComputerWithItsKindsSymbol) {
  auto n = nearby(window());
  EXPECT_EQ(n.badgeText, "Dieser Mac: MacBook Pro");
  EXPECT_EQ(n.badgeSymbol, "laptopcomputer");
}

// Chips as "symbol:text:tint" joined by blanks.
std::string chipLine(const PeerCardContent& c) {
  // Chip texts can hold blanks themselves, as "ältere Version" does, so this line is good for
  // comparing but cannot be split back into chips.
  std::string out;
  for (const auto& chip : c.chips) out += chip.symbol + ":" + chip.text + ":" + tintName(chip.tint) + " ";
  if (!out.empty()) out.pop_back();
  return out;
}

TEST_F(NearbyContentTest, ChipsInTheirOrderAndOnlyWhenTheyApply) {
  struct Case {
    const char* name;
    std::function<void(PeerData&)> change;
    const char* expected;
  };
  // The chips come in a fixed order: link, panel size, older version, missing encryption, then one
  // for the peer's state. The link chip is present in every case; the others depend on the data.
  // Each case changes a peer that starts on wifi with a 2560×1440 panel, so "plain" is the
  // baseline for reading the others.
  const Case cases[] = {
      {"plain", [](PeerData&) {}, "wifi:WLAN:secondary aspectratio:2560×1440:secondary"},
      {"Thunderbolt in accent", [](PeerData& p) { p.bestLink = link::LinkKind::thunderbolt; },
       "bolt.horizontal.fill:Thunderbolt:accent aspectratio:2560×1440:secondary"},
      {"no size for width 0",
       [](PeerData& p) {
         // A width of 0 means that there is no size to show, so the chip is left out instead of
         // reading "0×1440".
         p.panelWidth = 0;
         p.bestLink = link::LinkKind::ethernet;
       },
       "cable.connector.horizontal:Ethernet:secondary"},
      {"busy beats sending",
       [](PeerData& p) {
         // Busy and sending share one place at the end of the row. With both set the card says
         // "belegt" and leaves out "sendet".
         p.busy = true;
         p.sending = true;
       },
       "wifi:WLAN:secondary aspectratio:2560×1440:secondary lock.fill:belegt:orange"},
      {"sending", [](PeerData& p) { p.sending = true; },
       "wifi:WLAN:secondary aspectratio:2560×1440:secondary dot.radiowaves.right:sendet:orange"},
      {"older and unencrypted, before busy",
       [](PeerData& p) {
         // This case combines three warnings to fix their order among themselves: version,
         // encryption, busy.
         p.version = "0.0.1 (3)";
         p.encrypted = false;
         p.busy = true;
         p.bestLink = link::LinkKind::other;
       },
       "network:Netzwerk:secondary aspectratio:2560×1440:secondary arrow.down.circle:ältere Version:orange "
       "lock.open:unverschlüsselt:orange lock.fill:belegt:orange"},
      {"no version, no version chip", [](PeerData& p) { p.version.clear(); },
       "wifi:WLAN:secondary aspectratio:2560×1440:secondary"},
      {"a newer version, no chip", [](PeerData& p) { p.version = "999.0"; },
       "wifi:WLAN:secondary aspectratio:2560×1440:secondary"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PeerData p = peer("a", "Atelier");
    // The peer starts with this program's own version, so no version chip appears unless a case
    // asks for one. This has to come before change, which would otherwise have its version
    // overwritten.
    p.version = services::SystemInfo::appVersion();
    c.change(p);
    EXPECT_EQ(chipLine(peerCard(p, window())), c.expected);
  }
}

TEST_F(NearbyContentTest, TheVersionChipsTooltipNamesThePeersShortVersion) {
  PeerData p = peer("a", "Atelier");
  p.version = "0.0.1 (3)";
  auto card = peerCard(p, window());
  // The version chip is third, after link and size. The assertion ends the test if the count
  // differs, before index 2 is read.
  ASSERT_EQ(card.chips.size(), 3u);
  EXPECT_EQ(
      card.chips[2].tooltip,
      "Dort läuft noch Version 0.0.1. Aktualisiere Orvelline auf diesem Mac, damit beide dieselbe Version "
      "haben.");
}

TEST_F(NearbyContentTest, TheModelLineFallsBackToTheKindsTitle) {
  PeerData p = peer("a", "Atelier");
  EXPECT_EQ(peerCard(p, window()).modelLine, "iMac (24-inch, M1, 2021)");
  // Without a model name the line falls back to the title of the kind. The symbol comes from the
  // kind too, so both follow the change to macmini.
  p.modelName.clear();
  p.kind = model::DeviceKind::macmini;
  auto card = peerCard(p, window());
  EXPECT_EQ(card.modelLine, "Mac mini");
  EXPECT_EQ(card.symbol, "macmini");
}

// The action column as one line: per button H (show here), S (show this computer there)
// or W (use as a further display), then * when prominent and - when disabled; "n" for the
// note that neither direction is offered.
std::string actionLine(const PeerCardContent& c) {
  std::string out;
  for (const auto& b : c.buttons) {
    if (b.action == PeerAction::showHere) {
      out += "H";
    } else {
      // S and W both carry an action other than showHere, so the button's German text is what
      // tells them apart. A changed wording or another language would turn each S into a W.
      out += b.text == "Diesen Mac dort zeigen" ? "S" : "W";
    }
    if (b.prominent) out += "*";
    if (!b.enabled) out += "-";
    out += " ";
  }
  if (c.note) out += "n ";
  if (!out.empty()) out.pop_back();
  return out;
}

TEST_F(NearbyContentTest, TheActionMatrix) {
  struct Case {
    bool remoteStart, displayOffered, sending, narrower, busy;
    const char* expected;
  };
  // Every combination. "sending": this computer sends to another one already; "narrower":
  // the peer's panel is narrower than this computer's.
  const Case cases[] = {
      {false, false, false, false, false, "n"},  {false, false, false, false, true, "n"},
      {false, false, false, true, false, "n"},   {false, false, false, true, true, "n"},
      {false, false, true, false, false, "n"},   {false, false, true, false, true, "n"},
      {false, false, true, true, false, "n"},    {false, false, true, true, true, "n"},
      {false, true, false, false, false, "S*"},  {false, true, false, false, true, "S*-"},
      {false, true, false, true, false, "S*"},   {false, true, false, true, true, "S*-"},
      {false, true, true, false, false, "W*"},   {false, true, true, false, true, "W*-"},
      {false, true, true, true, false, "W*"},    {false, true, true, true, true, "W*-"},
      {true, false, false, false, false, "H*"},  {true, false, false, false, true, "H*-"},
      {true, false, false, true, false, "H*"},   {true, false, false, true, true, "H*-"},
      {true, false, true, false, false, ""},     {true, false, true, false, true, ""},
      {true, false, true, true, false, ""},      {true, false, true, true, true, ""},
      {true, true, false, false, false, "S* H"}, {true, true, false, false, true, "S*- H-"},
      {true, true, false, true, false, "H* S"},  {true, true, false, true, true, "H*- S-"},
      {true, true, true, false, false, "W*"},    {true, true, true, false, true, "W*-"},
      {true, true, true, true, false, "W*"},     {true, true, true, true, true, "W*-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "remoteStart " << c.remoteStart << " display " << c.displayOffered
                                    << " sending " << c.sending << " narrower " << c.narrower << " busy "
                                    << c.busy);
    PeerData p = peer("p", "Atelier");
    p.remoteStart = c.remoteStart;
    p.displayAvailable = c.displayOffered;
    p.busy = c.busy;
    WindowData w = window();
    // One pixel less is the smallest width that counts as narrower; the other branch uses equal
    // widths, which must not count.
    p.panelWidth = c.narrower ? w.me.panelWidth - 1 : w.me.panelWidth;
    // The empty branch names its vector type in full because both sides of the conditional have to
    // agree on one type.
    w = withSessions(w, c.sending ? std::vector{source("r", "iMac", true)} : std::vector<SessionData>{});
    EXPECT_EQ(actionLine(peerCard(p, w)), c.expected);
  }
}

TEST_F(NearbyContentTest, ButtonsAreDisabledByTheApplicationStatesAnswersAndAPeerThatSends) {
  PeerData p = peer("p", "Atelier");
  p.remoteStart = true;
  WindowData w = window();
  // The two answers disable one direction each: canShowHere belongs to H and canAddDisplay to S.
  // The buttons stay on the card, and H keeps its prominence although it is disabled. H leads here
  // as in the matrix rows for a narrower peer.
  w.canShowHere = false;
  w.canAddDisplay = false;
  EXPECT_EQ(actionLine(peerCard(p, w)), "H*- S-");
  // A new window() brings both answers back to yes, so the peer's own sending is the one reason
  // left for the disabled S. Showing that peer here stays possible.
  p.sending = true;  // cannot receive while it sends
  EXPECT_EQ(actionLine(peerCard(p, window())), "H* S-");
}

TEST_F(NearbyContentTest, ButtonTextsAndTooltipsNameThePeer) {
  PeerData p = peer("p", "Atelier & Co");
  // Remote start adds the second direction; without it the fixture's peer would have the S button
  // alone, as the card of the connecting test shows.
  p.remoteStart = true;
  p.kind = model::DeviceKind::macstudio;
  auto idle = peerCard(p, window());
  ASSERT_EQ(idle.buttons.size(), 2u);
  // The button text names the kind of computer and the tooltip the peer's own name. The ampersand
  // in that name comes through unescaped.
  EXPECT_EQ(idle.buttons[0].text, "Mac Studio hier zeigen");
  EXPECT_EQ(idle.buttons[0].tooltip, "Atelier & Co sendet seinen Bildschirm an diesen Mac");
  EXPECT_EQ(idle.buttons[1].text, "Diesen Mac dort zeigen");
  EXPECT_EQ(idle.buttons[1].tooltip, "Den Bildschirm dieses Mac auf Atelier & Co anzeigen");
  // With a receiver already running, the same peer loses the H button and the remaining one
  // changes from S to W, in both text and tooltip.
  auto sending = peerCard(p, withSessions(window(), {source("r", "iMac", true)}));
  ASSERT_EQ(sending.buttons.size(), 1u);
  EXPECT_EQ(sending.buttons[0].text, "Als weiteren Bildschirm nutzen");
  EXPECT_EQ(sending.buttons[0].tooltip, "Atelier & Co als zusätzlichen Bildschirm dieses Mac nutzen");
}

TEST_F(NearbyContentTest, TheCardBeingConnectedShowsOnlyTheSpinner) {
  WindowData w = window();
  w.peers = {peer("a", "A"), peer("b", "B")};
  // The id marks one card as connecting. That card loses its buttons and must not show the note
  // about missing directions instead, but it keeps its chips. Card b stays as it was, with its
  // button enabled.
  w.connectingPeerID = "a";
  auto connecting = peerCard(w.peers[0], w);
  EXPECT_TRUE(connecting.connecting);
  EXPECT_TRUE(connecting.buttons.empty());
  EXPECT_FALSE(connecting.note);
  EXPECT_FALSE(connecting.chips.empty());
  auto other = peerCard(w.peers[1], w);
  EXPECT_FALSE(other.connecting);
  EXPECT_EQ(actionLine(other), "S*");
}

TEST_F(NearbyContentTest, TheSearchingCardsTexts) {
  auto s = searching();
  EXPECT_EQ(s.symbol, "magnifyingglass");
  EXPECT_EQ(s.title, "Suche nach anderen Macs …");
}

TEST(GridColumns, AsManyColumnsOfFourHundredAsFitFourteenApart) {
  struct Case {
    double width;
    int columns;
  };
  // A count of n columns needs 400n + 14(n - 1) of width: two fit from 814 and three from 1228. At
  // 813 the second column lacks one unit, so one is left. Widths of 0 and below still give one
  // column, so a layout that divides by the result never meets zero.
  const Case cases[] = {{0, 1}, {399, 1}, {740, 1}, {813, 1}, {814, 2}, {1227, 2}, {1228, 3}, {-5, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(gridColumns(c.width), c.columns);
  }
}

}  // namespace
}  // namespace orv::ui
