/*
 * Checks how a running session is shown: its chips, the panel with both ends, keyboard and remote
 * controls, the percent texts and the permission hints. Sessions come from source or display and
 * pass through running, which fills in a live connection; a test then alters single fields and
 * calls sessionChips, sessionPanel, levelPercent or permissionHint. The session under test is also
 * put into the window's list, because the sound chip depends on how many receivers run. The role
 * decides much of the rest: the displaying side lacks latency, keyboard row and remote card.
 */
#include "ui/SessionContent.h"

#include <gtest/gtest.h>

#include <functional>

#include "WindowFixtures.h"
#include "support/TestSupport.h"

namespace orv::ui {
namespace {

using test::display;
using test::source;
using test::window;
using test::withSessions;

class SessionContentTest : public testing::Test {
 protected:
  orv::test::ScopedLanguage german_{model::AppLanguage::de};
};

// A session as it runs: on Ethernet at 1 Gbit/s, 2560x1440 at 60 fps, 20 ms.
SessionData running(SessionData s) {
  s.peerModelName = "iMac (24-inch, M1, 2021)";
  s.peerKind = model::DeviceKind::imac;
  s.linkKind = link::LinkKind::ethernet;
  s.linkSpeed = "1 Gbit/s";
  s.localAddress = "192.168.1.2";
  s.remoteAddress = "192.168.1.7";
  s.width = 2560;
  s.height = 1440;
  s.fps = 60;
  s.latencyMs = 20;
  return s;
}

// Chips as "symbol:text:tint" (a trailing "!" for the button) joined by blanks.
std::string chipLine(const std::vector<SessionChip>& chips) {
  std::string out;
  // The mark for the button is set from movesSound, so it tells a chip that moves the sound from
  // one that merely reports it.
  for (const auto& c : chips)
    out += c.chip.symbol + ":" + c.chip.text + ":" + tintName(c.chip.tint) + (c.movesSound ? "!" : "") + " ";
  if (!out.empty()) out.pop_back();
  return out;
}

TEST_F(SessionContentTest, ChipsWithTheirColoursAtTheThresholds) {
  struct Case {
    const char* name;
    std::function<void(SessionData&)> change;
    bool second;  // a second receiver runs
    const char* expected;
  };
  // With a single receiver the lock chip ends the row, and the loop appends it to the expected
  // text. With a second receiver the sound chip follows it, so those two cases spell the lock out
  // themselves.
  const char* tail = "lock.fill:Verschlüsselt:secondary";
  // The latency colour is chosen from the exact value and not from the printed one: 49.9 and 50
  // both read "50 ms", but the first is live and the second orange.
  const Case cases[] = {
      {"running", [](SessionData&) {}, false,
       "cable.connector.horizontal:Ethernet · 1 Gbit/s:secondary aspectratio:2560×1440:secondary "
       "speedometer:60 fps:live timer:20 ms:live"},
      {"49.9 ms is still good", [](SessionData& s) { s.latencyMs = 49.9; }, false,
       "cable.connector.horizontal:Ethernet · 1 Gbit/s:secondary aspectratio:2560×1440:secondary "
       "speedometer:60 fps:live timer:50 ms:live"},
      {"50 ms is orange", [](SessionData& s) { s.latencyMs = 50; }, false,
       "cable.connector.horizontal:Ethernet · 1 Gbit/s:secondary aspectratio:2560×1440:secondary "
       "speedometer:60 fps:live timer:50 ms:orange"},
      {"no picture yet, no speed, no size, no latency",
       [](SessionData& s) {
         // The three zeros act differently: a size or latency of 0 removes its chip, while 0 fps
         // stays visible and merely loses the live colour.
         s.fps = 0;
         s.width = 0;
         s.latencyMs = 0;
         s.linkKind = link::LinkKind::wifi;
         // Without a speed the link chip is the bare name, with no separator left behind it.
         s.linkSpeed.reset();
       },
       false, "wifi:WLAN:secondary speedometer:0 fps:secondary"},
      {"Thunderbolt in accent, 29.6 fps rounds up",
       [](SessionData& s) {
         s.linkKind = link::LinkKind::thunderbolt;
         s.linkSpeed = "10 Gbit/s";
         s.fps = 29.6;
       },
       false,
       "bolt.horizontal.fill:Thunderbolt · 10 Gbit/s:accent aspectratio:2560×1440:secondary "
       "speedometer:30 fps:live timer:20 ms:live"},
      {"the sound's receiver of two", [](SessionData& s) { s.audio = true; }, true,
       "cable.connector.horizontal:Ethernet · 1 Gbit/s:secondary aspectratio:2560×1440:secondary "
       "speedometer:60 fps:live timer:20 ms:live lock.fill:Verschlüsselt:secondary "
       "speaker.wave.2.fill:Ton:accent"},
      {"the other receiver offers the sound", [](SessionData& s) { s.audio = false; }, true,
       "cable.connector.horizontal:Ethernet · 1 Gbit/s:secondary aspectratio:2560×1440:secondary "
       "speedometer:60 fps:live timer:20 ms:live lock.fill:Verschlüsselt:secondary "
       "speaker.slash:Ton hierhin:secondary!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionData s = running(source("b", "iMac", true));
    c.change(s);
    // The list is filled after the change, so that the window holds the same session that is
    // passed to sessionChips.
    std::vector<SessionData> all{s};
    // The second receiver gets the opposite sound flag, so exactly one of the two carries the
    // sound in either case.
    if (c.second) all.push_back(running(source("c", "Mac mini", !s.audio)));
    const auto chips = sessionChips(s, withSessions(window(), all));
    std::string expected = c.expected;
    if (!c.second) expected += std::string(" ") + tail;
    EXPECT_EQ(chipLine(chips), expected);
  }
}

TEST_F(SessionContentTest, TheOnlyReceiverHasNoAudioChipWhateverItsFlag) {
  // With one receiver there is nowhere else to move the sound, so the lock chip must be last for
  // both values of the flag.
  for (bool audio : {true, false}) {
    SessionData s = running(source("b", "iMac", audio));
    const auto chips = sessionChips(s, withSessions(window(), {s}));
    EXPECT_EQ(chips.back().chip.symbol, "lock.fill") << audio;
  }
  // Once another receiver carries the sound, the silent one does offer it, and the tooltip uses
  // the peer's name instead of its short type.
  SessionData quiet = running(source("b", "iMac", false));
  quiet.peerName = "Büro";
  const auto chips = sessionChips(quiet, withSessions(window(), {quiet, running(source("c", "iMac", true))}));
  EXPECT_EQ(chips.back().chip.tooltip, "Den Ton auf Büro ausgeben statt auf dem anderen Display");
}

TEST_F(SessionContentTest, TheDisplayingSideShowsNeitherLatencyNorControls) {
  SessionData s = running(display("d", "iMac", true));
  const auto c = sessionPanel(s, withSessions(window(), {s}));
  EXPECT_FALSE(c.isSource);
  EXPECT_EQ(c.mine.title, "ZEIGT AN");
  EXPECT_EQ(c.peer.title, "SENDET");
  // The picture travels towards this computer here, so the flow between the two ends runs the
  // other way; it is live because frames arrive.
  EXPECT_TRUE(c.flow.reversed);
  EXPECT_TRUE(c.flow.live);
  EXPECT_EQ(chipLine(c.chips),
            "cable.connector.horizontal:Ethernet · 1 Gbit/s:secondary aspectratio:2560×1440:secondary "
            "speedometer:60 fps:live lock.fill:Verschlüsselt:secondary");
  EXPECT_FALSE(c.keyboard);
  EXPECT_FALSE(c.remote);
  // The displaying side needs one permission and the sending side two, so screen recording must
  // not appear in this list.
  ASSERT_EQ(c.connection.hint.rows.size(), 1u);
  EXPECT_EQ(c.connection.hint.rows[0].text, "Bedienungshilfen (für ⌘Tab & Co. auf dem anderen Mac)");
  EXPECT_EQ(c.connection.hint.shortcutNote, "⌃⌥⌘↩ wechselt zwischen diesem und dem anderen Mac.");
  EXPECT_EQ(c.connection.disconnect, "Trennen");
}

TEST_F(SessionContentTest, TheSendingSideHasItsEndsKeyboardRowAndRemoteCard) {
  SessionData s = running(source("b", "iMac", true));
  s.peerName = "Wohnzimmer";
  s.forwarding = false;
  s.remoteBrightness = 0.7F;
  // As a float 0.005 lies slightly below one half percent, and the panel is still expected to
  // round it up to "1 %" further down.
  s.remoteVolume = 0.005F;
  // An empty address has to become a missing one, not an empty line: the expected value for this
  // end closes with {}, while the peer's end shows its address.
  s.localAddress = "";
  const auto c = sessionPanel(s, withSessions(window(), {s}));
  EXPECT_EQ(c.mine,
            (EndContent{"SENDET", "laptopcomputer", "MacBook Pro", "MacBook Pro (14-inch, 2021)", {}}));
  EXPECT_EQ(c.peer, (EndContent{"ZEIGT AN", "desktopcomputer", "Wohnzimmer", "iMac (24-inch, M1, 2021)",
                                "192.168.1.7"}));
  EXPECT_FALSE(c.flow.reversed);
  ASSERT_TRUE(c.keyboard);
  EXPECT_EQ(c.keyboard->text, "Tastatur & Maus des iMac steuern");
  // This computer comes first in this row, the reverse of the keyboard group in the window's
  // footer. The flag still means control of the peer when it is true.
  EXPECT_EQ(c.keyboard->choices[0].text, "Diesen Mac");
  EXPECT_EQ(c.keyboard->choices[1].text, "iMac");
  EXPECT_FALSE(c.keyboard->forwarding);
  EXPECT_EQ(c.keyboard->tooltip, "Umschalten auch mit ⌃⌥⌘↩ auf dem Mac, der das Bild anzeigt");
  ASSERT_TRUE(c.remote);
  // The controls name the peer by its short type, while the end above carries its full name
  // "Wohnzimmer".
  EXPECT_EQ(c.remote->title, "iMac steuern");
  EXPECT_EQ(c.remote->brightness.symbol, "sun.max.fill");
  EXPECT_EQ(c.remote->brightness.percent, "70 %");
  EXPECT_EQ(c.remote->volume.symbol, "speaker.wave.2.fill");
  EXPECT_EQ(c.remote->volume.percent, "1 %");

  // Without frames the connection still exists, but the flow between the ends must stop being
  // live.
  s.fps = 0;
  EXPECT_FALSE(sessionPanel(s, withSessions(window(), {s})).flow.live);
}

TEST_F(SessionContentTest, TheTitlesAreUpperCasedInTheChosenLanguage) {
  // Cyrillic letters take more than one byte in UTF-8, so upper-casing that handles ASCII alone
  // would leave these titles in lower case.
  orv::test::ScopedLanguage russian{model::AppLanguage::ru};
  SessionData s = running(source("b", "iMac", true));
  const auto c = sessionPanel(s, withSessions(window(), {s}));
  EXPECT_EQ(c.mine.title, "ОТПРАВЛЯЕТ");
  EXPECT_EQ(c.peer.title, "ПОКАЗЫВАЕТ");
}

TEST_F(SessionContentTest, ThePercentageIsTheNearestWholePercent) {
  struct Case {
    double value;
    const char* expected;
  };
  // Values are limited to 0 to 1 first: -0.2 reads "0 %" and 1.5 reads "100 %". Halves round up,
  // so 0.125 is 12.5 and gives 13, not the even 12. The float 0.7 is a little under 0.7 as a
  // double and must not be cut down to 69.
  const Case cases[] = {
      {0, "0 %"},     {1, "100 %"},    {0.7, "70 %"},   {double(0.7F), "70 %"},
      {0.005, "1 %"}, {0.0049, "0 %"}, {0.994, "99 %"}, {0.999, "100 %"},
      {-0.2, "0 %"},  {1.5, "100 %"},  {0.125, "13 %"},
  };
  for (const auto& c : cases) EXPECT_EQ(levelPercent(c.value), c.expected) << c.value;
}

TEST_F(SessionContentTest, PermissionHintsByRoleAndState) {
  // The fields are screen recording, accessibility, the system that grants them and the reason why
  // they are missing. The first argument of permissionHint asks for the sending side.
  const PermissionsData granted{true, true, "X11", ""};
  for (const auto& row : permissionHint(true, granted).rows) {
    EXPECT_TRUE(row.ok);
    EXPECT_EQ(row.symbol, "checkmark.circle.fill");
    EXPECT_EQ(row.tint, Tint::live);
    EXPECT_FALSE(row.button);
  }
  const PermissionsData none{false, false, "", "no DISPLAY"};
  const auto hint = permissionHint(true, none);
  ASSERT_EQ(hint.rows.size(), 2u);
  // The reason from the data replaces the usual explanation behind the name, and fix tells the
  // button which permission to ask for.
  EXPECT_EQ(hint.rows[0].text, "Bildschirmaufnahme – Fehlt auf dieser Sitzung: no DISPLAY");
  EXPECT_EQ(hint.rows[0].fix, Permission::screenRecording);
  EXPECT_EQ(hint.rows[1].fix, Permission::accessibility);
  for (const auto& row : hint.rows) {
    EXPECT_EQ(row.symbol, "exclamationmark.triangle.fill");
    EXPECT_EQ(row.tint, Tint::orange);
    EXPECT_EQ(row.button, "Erlauben …");
  }
  EXPECT_FALSE(hint.shortcutNote);
  // Asked one by one (no window system that grants them): the row says only its name.
  const auto asked = permissionHint(true, PermissionsData{true, false, "", ""});
  // One permission can be granted while the other is not, so each row has to follow its own flag.
  EXPECT_TRUE(asked.rows[0].ok);
  EXPECT_EQ(asked.rows[1].text, "Bedienungshilfen (Tastatur & Maus vom anderen Mac)");
}

}  // namespace
}  // namespace orv::ui
