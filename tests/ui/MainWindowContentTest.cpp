/*
 * Turns window states into content values and compares them with literal expectations, without
 * drawing a window. A test starts from the window() fixture, adds sessions through withSessions or
 * changes single fields, then hands the result to page, header, footer or arrangementPicker. The
 * content functions hold the display rules; the tests read back texts, flags and selected indices.
 * The literals are German, so the class keeps a ScopedLanguage alive around the test body, and the
 * language test at the end puts an English one on top of it.
 */
#include "ui/MainWindowContent.h"

#include <gtest/gtest.h>

#include "WindowFixtures.h"
#include "support/TestSupport.h"

namespace orv::ui {
namespace {

using test::display;
using test::source;
using test::window;
using test::withSessions;

class MainWindowContentTest : public testing::Test {
 protected:
  // gtest builds a new fixture object for each test, so this member exists before the test body
  // runs and is destroyed after it.
  orv::test::ScopedLanguage german_{model::AppLanguage::de};
};

// The page's parts, top to bottom, as one line: u(pdate), m(essage), D(isplay panel),
// A(rrangement), S:<ids> (sending panels), N(earby), R(econnect row).
std::string parts(const PageContent& p) {
  // Each part appends its mark and a blank, and the last blank is popped at the end, so a page
  // without parts gives an empty string instead of popping from one. The ids keep a comma after
  // the last one: receivers b and a give "S:b,a,".
  std::string out;
  if (p.updateBanner) out += "u ";
  if (p.message) out += "m ";
  if (p.displaySessionID) out += "D:" + *p.displaySessionID + " ";
  if (p.arrangementPicker) out += "A ";
  if (!p.sourceSessionIDs.empty()) {
    out += "S:";
    for (const auto& id : p.sourceSessionIDs) out += id + ",";
    out += " ";
  }
  if (p.nearby) out += "N ";
  if (p.autoReconnect) out += "R ";
  if (!out.empty()) out.pop_back();
  return out;
}

TEST_F(MainWindowContentTest, ThePageHoldsItsPartsByState) {
  struct Case {
    const char* name;
    std::vector<SessionData> sessions;
    bool update;
    bool message;
    std::string lastPeer;
    std::string expected;
  };
  // A displaying session takes the place of both the arrangement picker and the nearby list, while
  // sending sessions leave both in place. The reconnect row depends on a non-empty lastPeerName:
  // "Büro" without a session gives "A N R", and with a displaying session and both banners "u m
  // D:d R".
  const Case cases[] = {
      {"nothing at all", {}, false, false, "", "A N"},
      {"a message", {}, false, true, "", "m A N"},
      {"an update and a message", {}, true, true, "", "u m A N"},
      {"two receivers in start order",
       {source("b", "iMac", true), source("a", "Mac mini", false)},
       false,
       false,
       "",
       "A S:b,a, N"},
      {"showing another computer", {display("d", "iMac", true)}, false, false, "", "D:d"},
      {"showing, with banners and the reconnect row",
       {display("d", "iMac", true)},
       true,
       true,
       "Büro",
       "u m D:d R"},
      {"a remembered receiver", {}, false, false, "Büro", "A N R"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowData w = withSessions(window(), c.sessions);
    if (c.update) w.availableVersion = "2.0";
    if (c.message) w.message = "Etwas ging schief.";
    w.settings.lastPeerName = c.lastPeer;
    EXPECT_EQ(parts(page(w)), c.expected);
  }
}

TEST_F(MainWindowContentTest, TheMessageIsShownAsItStands) {
  WindowData w = window();
  // Angle brackets and the ampersand must come back unchanged: page neither strips markup nor
  // escapes it.
  w.message = "<b>Büro & Co</b> hat die Verbindung beendet.";
  EXPECT_EQ(page(w).message, w.message);
}

TEST_F(MainWindowContentTest, TheUpdateBannerWarnsOfTheShortDisconnectionOnlyWhileASessionRuns) {
  WindowData w = window();
  w.availableVersion = "1.6";
  auto idle = page(w).updateBanner;
  ASSERT_TRUE(idle);
  EXPECT_EQ(idle->title, "Version 1.6 ist verfügbar");
  EXPECT_EQ(idle->detail, std::nullopt);
  EXPECT_EQ(idle->button, "Aktualisieren …");

  // Both roles count as a running connection, so a sending and a displaying session each bring the
  // warning that the idle banner above lacks.
  for (const auto& session : {source("a", "iMac", true), display("d", "iMac", true)}) {
    auto running = page(withSessions(w, {session})).updateBanner;
    ASSERT_TRUE(running);
    EXPECT_EQ(running->detail, "Beim Aktualisieren wird die laufende Verbindung kurz getrennt.");
  }
}

TEST_F(MainWindowContentTest, TheReconnectRowNamesTheLastReceiverTwiceAndMirrorsTheSwitch) {
  WindowData w = window();
  w.settings.lastPeerName = "Büro";
  // The row must exist for false as well; if it vanished when switched off, it could not be
  // switched on again from here.
  for (bool on : {true, false}) {
    w.settings.autoReconnect = on;
    auto row = page(w).autoReconnect;
    ASSERT_TRUE(row);
    EXPECT_EQ(row->title, "Automatisch wieder mit Büro verbinden");
    EXPECT_EQ(row->detail, "Sobald Büro erreichbar ist, wird der Bildschirm wieder dorthin gesendet.");
    EXPECT_EQ(row->on, on);
  }
}

TEST_F(MainWindowContentTest, TheMiddleSoundChoiceNamesTheReceiverThatCarriesTheSound) {
  struct Case {
    const char* name;
    std::vector<SessionData> sessions;
    std::string expected;
  };
  // The first sending session whose sound flag is set gives the name. With Mac mini and iMac both
  // set, Mac mini wins by its place in the list; with none set, the general "Anderer Mac" remains.
  // The true in the displaying case is that session's forwarding flag, which must not be taken for
  // sound.
  const Case cases[] = {
      {"no session", {}, "Anderer Mac"},
      {"the second receiver carries it", {source("a", "Mac mini", false), source("b", "iMac", true)}, "iMac"},
      {"the first of two carrying it counts",
       {source("a", "Mac mini", true), source("b", "iMac", true)},
       "Mac mini"},
      {"none carries it", {source("a", "Mac mini", false), source("b", "iMac", false)}, "Anderer Mac"},
      {"a displaying session carries no sound of ours", {display("d", "iMac", true)}, "Anderer Mac"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = footer(withSessions(window(), c.sessions));
    EXPECT_EQ(f.soundChoices[0].text, "Dieser Mac");
    EXPECT_EQ(f.soundChoices[1].text, c.expected);
    EXPECT_EQ(f.soundChoices[2].text, "Beide");
  }
}

TEST_F(MainWindowContentTest, TheSoundPickerShowsTheStoredRoute) {
  WindowData w = window();
  // Going from route to index and back checks that the two mappings agree without writing the
  // order down here. Index 1 is pinned separately below, because the middle choice is the one
  // whose text changes with the receiver.
  for (auto route : model::AudioRoute::allCases()) {
    w.settings.audioRoute = route;
    const int index = footer(w).soundSelected;
    EXPECT_EQ(audioRouteAt(index), route);
  }
  EXPECT_EQ(audioRouteIndex(model::AudioRoute::remote), 1);
  // Three choices make 0 to 2 the valid range; the first index past either end gives no route
  // instead of a clamped one.
  EXPECT_EQ(audioRouteAt(3), std::nullopt);
  EXPECT_EQ(audioRouteAt(-1), std::nullopt);
}

TEST_F(MainWindowContentTest, TheKeyboardGroupIsThereOnlyWhileThisComputerShowsAnother) {
  EXPECT_FALSE(footer(window()).keyboard);
  EXPECT_FALSE(footer(withSessions(window(), {source("a", "iMac", true)})).keyboard);

  for (bool forwarding : {true, false}) {
    auto k = footer(withSessions(window(), {display("d", "iMac", forwarding)})).keyboard;
    ASSERT_TRUE(k);
    EXPECT_EQ(k->sessionID, "d");
    EXPECT_EQ(k->label, "Tastatur steuert");
    // Forwarding on means this computer's keyboard controls the peer: the peer's choice.
    EXPECT_EQ(k->choices[0].text, "iMac");
    // The choices keep their places for both values of forwarding; what changes is the flag that
    // says which of them is active.
    EXPECT_EQ(k->choices[1].text, "Diesen Mac");
    EXPECT_EQ(k->forwarding, forwarding);
  }
}

TEST_F(MainWindowContentTest, TheHeaderFollowsTheVisibilitySetting) {
  WindowData w = window();
  auto on = header(w);
  EXPECT_EQ(on.productName, "Orvelline");
  EXPECT_TRUE(on.visible);
  EXPECT_EQ(on.visibilityLabel, "Als Display sichtbar");
  w.settings.visibleAsDisplay = false;
  auto off = header(w);
  EXPECT_FALSE(off.visible);
  EXPECT_EQ(off.visibilityLabel, "Unsichtbar");
  // The tooltip does not depend on the setting, unlike the label beside it.
  EXPECT_EQ(off.visibilityTooltip, on.visibilityTooltip);
}

TEST_F(MainWindowContentTest, TheArrangementPickerOffersMirrorExtendedMainAndShowsTheSetting) {
  WindowData w = window();
  auto a = arrangementPicker(w);
  EXPECT_EQ(a.choices[0].text, "Spiegeln");
  EXPECT_EQ(a.choices[1].text, "Erweitert");
  EXPECT_EQ(a.choices[2].text, "Hauptbildschirm");
  EXPECT_EQ(a.choices[1].symbol, "rectangle.split.2x1");
  EXPECT_EQ(a.selected, 0);  // mirror
  // The selected index must lead back to the stored arrangement through arrangementAt, so a
  // reordering of the choices has to be made in both functions.
  for (auto arrangement : model::Arrangement::allCases()) {
    w.settings.arrangement = arrangement;
    EXPECT_EQ(arrangementAt(arrangementPicker(w).selected), arrangement);
  }
  EXPECT_EQ(arrangementAt(3), std::nullopt);
}

TEST_F(MainWindowContentTest, TextsFollowTheLanguageAtEveryCall) {
  WindowData w = withSessions(window(), {display("d", "iMac", true)});
  w.availableVersion = "1.6";
  w.settings.lastPeerName = "Büro";
  EXPECT_EQ(footer(w).soundLabel, "Ton");
  // From here to the end of the test English is in force. The same w is passed again without being
  // rebuilt, so a text cached in the data or at the first call would still read "Ton" here.
  orv::test::ScopedLanguage english(model::AppLanguage::en);
  EXPECT_EQ(footer(w).soundLabel, "Sound");
  EXPECT_EQ(footer(w).keyboard->choices[1].text, "This Mac");
  EXPECT_EQ(page(w).updateBanner->title, "Version 1.6 is available");
  EXPECT_EQ(header(w).visibilityLabel, "Visible as display");
  // The peer's short type is the peer's word, never translated.
  EXPECT_EQ(footer(w).keyboard->choices[0].text, "iMac");
}

}  // namespace
}  // namespace orv::ui
