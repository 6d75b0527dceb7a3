/*
 * Checks the settings sheet in both directions: what it shows for given data, and what a choice or
 * switch writes back. settingsSheet turns a SettingsViewData into sections of rows, each control
 * found by its key, and the same keys go to chooseSetting and toggleSetting, which change an
 * AppSettings. These two return false and leave the value alone when a change is not allowed,
 * following the same rules that grey out a control in the sheet. Paired computers, permissions and
 * the text of the last update check have functions of their own and are tested apart from the
 * sheet.
 */
#include "ui/SettingsContent.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/sim/MemoryDefaults.h"
#include "support/TestSupport.h"

namespace orv::ui {
namespace {

class SettingsContentTest : public testing::Test {
 protected:
  orv::test::ScopedLanguage german_{model::AppLanguage::de};
};

// The result points into c and is null for a key that no row carries, so a test asserts it where a
// missing row is a possible outcome.
const SettingsRow* rowWithKey(const SettingsContent& c, std::string_view key) {
  for (const auto& section : c.sections) {
    for (const auto& row : section.rows) {
      if (row.key == key) return &row;
    }
  }
  return nullptr;
}

// The note right after the row with that key.
std::string noteAfter(const SettingsContent& c, std::string_view key) {
  for (const auto& section : c.sections) {
    // Writing the limit as i + 1 < size keeps an empty section out of the loop, where size() - 1
    // would wrap around to a huge number. The search does not cross into the next section, so a
    // note at the top of that one is not taken for this row's.
    for (std::size_t i = 0; i + 1 < section.rows.size(); ++i) {
      if (section.rows[i].key == key && section.rows[i + 1].kind == SettingsRowKind::note)
        return section.rows[i + 1].label;
    }
  }
  // A visible word instead of an empty string makes a failed comparison say that the note is
  // missing.
  return "(none)";
}

TEST_F(SettingsContentTest, NineSectionsWithEverySettingsControl) {
  const auto c = settingsSheet({});
  EXPECT_EQ(c.title, "Einstellungen");
  EXPECT_EQ(c.done, "Fertig");
  std::string titles;
  // The middle dot marks a section that has a caption, so titles, order and captions are compared
  // in one string.
  for (const auto& s : c.sections) titles += s.title + (s.caption ? "·" : "") + "|";
  EXPECT_EQ(titles,
            "Sprache|Bild·|Verbindung|Gekoppelte Macs|Wechseln·|Energie|Kamera & "
            "Mikrofon·|Berechtigungen|Updates|");
  struct Control {
    const char* key;
    SettingsRowKind kind;
  };
  // The key ties a row to its setting and the kind to the way it is changed: toggles are written
  // with toggleSetting, the menu, radio and segmented rows with chooseSetting and an index.
  const Control controls[] = {
      {"language", SettingsRowKind::menu},           {"arrangement", SettingsRowKind::radio},
      {"resolution", SettingsRowKind::menu},         {"lowLatency", SettingsRowKind::toggle},
      {"colorMode", SettingsRowKind::radio},         {"allowRemoteStart", SettingsRowKind::toggle},
      {"visibleAsDisplay", SettingsRowKind::toggle}, {"resumeAfterSleep", SettingsRowKind::toggle},
      {"loginItem", SettingsRowKind::toggle},        {"showMenuBarIcon", SettingsRowKind::toggle},
      {"edgeSwitch", SettingsRowKind::toggle},       {"edgeSide", SettingsRowKind::segmented},
      {"syncDisplaySleep", SettingsRowKind::toggle}, {"useRemoteCamera", SettingsRowKind::toggle},
      {"lendCamera", SettingsRowKind::toggle},       {"autoCheck", SettingsRowKind::toggle},
      {"autoInstall", SettingsRowKind::toggle},
  };
  for (const auto& control : controls) {
    const SettingsRow* row = rowWithKey(c, control.key);
    ASSERT_TRUE(row) << control.key;
    EXPECT_EQ(row->kind, control.kind) << control.key;
  }
  // The language picker: the system entry first, then each language in its own name.
  const SettingsRow* language = rowWithKey(c, "language");
  // The system entry is itself one of the language cases, so the number of choices equals the
  // number of cases with nothing added.
  ASSERT_EQ(language->choices.size(), model::AppLanguage::allCases().size());
  EXPECT_EQ(language->choices[0].text, "Systemsprache");
  EXPECT_EQ(language->choices[1].text, "Deutsch");
  EXPECT_EQ(language->choices[3].text, "Français");
  EXPECT_EQ(language->choices.back().text, "日本語");
  EXPECT_EQ(rowWithKey(c, "resolution")->choices[0].text, "Automatisch (nativ, Retina)");
}

TEST_F(SettingsContentTest, RowsFollowTheSettings) {
  struct Case {
    const char* name;
    std::function<void(SettingsViewData&)> change;
    std::function<void(const SettingsContent&)> check;
  };
  // Each case states a change to the default data and a check of the resulting sheet. The first
  // changes nothing and thereby fixes that low latency is on by default.
  const Case cases[] = {
      {"with low latency the full colour can be chosen", [](SettingsViewData&) {},
       [](const SettingsContent& c) { EXPECT_TRUE(rowWithKey(c, "colorMode")->choices[2].enabled); }},
      {"without low latency the full colour cannot be chosen",
       [](SettingsViewData& d) { d.lowLatency = false; },
       [](const SettingsContent& c) {
         // Only the third choice, full colour, depends on low latency; the row itself and the
         // other two stay usable.
         const auto* colour = rowWithKey(c, "colorMode");
         EXPECT_TRUE(colour->choices[0].enabled);
         EXPECT_TRUE(colour->choices[1].enabled);
         EXPECT_FALSE(colour->choices[2].enabled);
         EXPECT_FALSE(rowWithKey(c, "lowLatency")->on);
       }},
      {"the colour note follows the mode",
       [](SettingsViewData& d) { d.colorMode = model::ColorMode::smooth; },
       [](const SettingsContent& c) {
         // The note below the row describes the selected mode, so selection and note have to
         // change together.
         EXPECT_EQ(rowWithKey(c, "colorMode")->selected, 1);
         EXPECT_EQ(noteAfter(c, "colorMode"),
                   "Entfernt sichtbare Stufen in Farbverläufen, ohne mehr Daten zu übertragen.");
       }},
      {"the arrangement note follows the arrangement",
       [](SettingsViewData& d) { d.arrangement = model::Arrangement::extended; },
       [](const SettingsContent& c) {
         // Extended has index 0 in this sheet but index 1 in the main window's picker. The two
         // lists are ordered differently, so an index from one must not be used with the other.
         EXPECT_EQ(rowWithKey(c, "arrangement")->selected, 0);
         // The first 24 bytes are enough to tell this note from the others, and they are plain
         // ASCII, so the cut cannot fall inside a character.
         EXPECT_EQ(noteAfter(c, "arrangement").substr(0, 24), "Fenster lassen sich zwis");
       }},
      {"the edge side is greyed while edge switching is off and keeps its value",
       [](SettingsViewData& d) {
         d.edgeSwitch = false;
         d.edgeSide = model::EdgeSide::right;
       },
       [](const SettingsContent& c) {
         EXPECT_FALSE(rowWithKey(c, "edgeSide")->enabled);
         // A greyed control still shows the stored side, so turning edge switching on again brings
         // the earlier choice back.
         EXPECT_EQ(rowWithKey(c, "edgeSide")->selected, 1);
       }},
      {"the edge side with edge switching", [](SettingsViewData& d) { d.edgeSwitch = true; },
       [](const SettingsContent& c) { EXPECT_TRUE(rowWithKey(c, "edgeSide")->enabled); }},
      {"the camera switches show their value and are never enabled",
       [](SettingsViewData& d) { d.lendCamera = true; },
       [](const SettingsContent& c) {
         // The stored value is shown truthfully although the switch cannot be moved; on and
         // enabled are independent of each other.
         EXPECT_TRUE(rowWithKey(c, "lendCamera")->on);
         EXPECT_FALSE(rowWithKey(c, "lendCamera")->enabled);
         EXPECT_FALSE(rowWithKey(c, "useRemoteCamera")->enabled);
       }},
      {"without a feed the update controls are disabled", [](SettingsViewData& d) { d.autoCheck = true; },
       [](const SettingsContent& c) {
         // Updates are not configured in the default data. autoCheck is true here and its switch
         // is disabled all the same, because the missing feed outranks the setting.
         EXPECT_EQ(c.update.button, "Jetzt suchen");
         EXPECT_FALSE(c.update.buttonEnabled);
         EXPECT_EQ(c.update.status, "Noch nicht nach Updates gesucht");
         EXPECT_FALSE(rowWithKey(c, "autoCheck")->enabled);
         EXPECT_FALSE(rowWithKey(c, "autoInstall")->enabled);
       }},
      {"with a feed, installing needs checking",
       [](SettingsViewData& d) {
         d.updatesConfigured = true;
         // Installing depends on two conditions, a feed and automatic checking. With the feed
         // alone, checking can be switched on but installing stays greyed.
         d.autoCheck = false;
       },
       [](const SettingsContent& c) {
         EXPECT_TRUE(c.update.buttonEnabled);
         EXPECT_TRUE(rowWithKey(c, "autoCheck")->enabled);
         EXPECT_FALSE(rowWithKey(c, "autoInstall")->enabled);
       }},
      {"an available version in the accent colour",
       [](SettingsViewData& d) {
         d.updatesConfigured = true;
         d.autoCheck = true;
         d.shortVersion = "1.4";
         // A known version replaces both the status text and the button: the search becomes an
         // update.
         d.availableVersion = "2.0";
       },
       [](const SettingsContent& c) {
         EXPECT_EQ(c.update.version, "Orvelline 1.4");
         EXPECT_EQ(c.update.status, "Version 2.0 ist verfügbar");
         EXPECT_EQ(c.update.statusTint, Tint::accent);
         EXPECT_EQ(c.update.button, "Aktualisieren …");
         EXPECT_TRUE(rowWithKey(c, "autoInstall")->enabled);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // New data for each case keeps the changes of one from reaching the next.
    SettingsViewData d;
    c.change(d);
    c.check(settingsSheet(d));
  }
}

TEST_F(SettingsContentTest, TheLastCheckIsDatedInTheTranslatorsLanguage) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // The expected time is written for UTC, so the zone is fixed before anything is formatted. tzset
  // is needed after setenv to make the C library take over the new value.
  SettingsViewData d;
  // 2026-12-26 14:05 UTC
  d.lastCheck = std::chrono::system_clock::time_point(std::chrono::seconds(1798293900));
  d.languageCode = "de";
  EXPECT_EQ(updateStatus(d), "Zuletzt gesucht: 26.12.2026, 14:05");
  // languageCode alone moves the date to the English form; the fixture's German stays in force.
  // The check looks for the date part and leaves the text around it open.
  d.languageCode = "en";
  EXPECT_NE(updateStatus(d).find("Dec 26, 2026"), std::string::npos) << updateStatus(d);
}

class SettingsWritesTest : public SettingsContentTest {
 protected:
  // Each test works on settings over its own MemoryDefaults object, so values written by one test
  // are not met by another.
  model::AppSettings s{std::make_shared<platform::sim::MemoryDefaults>()};
};

TEST_F(SettingsWritesTest, ChoicesReachTheirSettings) {
  // These two switches prepare the steps below: full colour can be chosen only with low latency
  // on, and edge switching has to be off for the refused edge side.
  ASSERT_TRUE(toggleSetting(s, "lowLatency", true));
  ASSERT_TRUE(toggleSetting(s, "edgeSwitch", false));
  // The index counts the choices as the sheet lists them: 0 is the system language, 1 German and 2
  // English.
  EXPECT_TRUE(chooseSetting(s, "language", 2));
  EXPECT_EQ(s.language.get(), model::AppLanguage::en);
  EXPECT_TRUE(chooseSetting(s, "arrangement", 1));
  EXPECT_EQ(s.arrangement.get(), model::Arrangement::main);
  EXPECT_TRUE(chooseSetting(s, "resolution", 3));
  EXPECT_EQ(s.resolution.get(), model::ResolutionOption::minimal);
  EXPECT_TRUE(chooseSetting(s, "colorMode", 2));
  EXPECT_EQ(s.colorMode.get(), model::ColorMode::full);

  struct Refused {
    const char* key;
    int index;
  };
  // Four different reasons for a refusal: an index past the end, a negative index, an unknown key,
  // and a valid index for a control that is greyed at the moment.
  for (const auto& r : {Refused{"language", 14}, Refused{"arrangement", -1}, Refused{"nothing", 0},
                        Refused{"edgeSide", 1} /* edge switching is off */}) {
    EXPECT_FALSE(chooseSetting(s, r.key, r.index)) << r.key << " " << r.index;
  }
  // The refused index 1 would have meant right, so left shows that nothing was written. The same
  // call succeeds as soon as edge switching is on.
  EXPECT_EQ(s.edgeSide.get(), model::EdgeSide::left);
  ASSERT_TRUE(toggleSetting(s, "edgeSwitch", true));
  EXPECT_TRUE(chooseSetting(s, "edgeSide", 1));
  EXPECT_EQ(s.edgeSide.get(), model::EdgeSide::right);
}

TEST_F(SettingsWritesTest, LowLatencyOffLeavesNoFullColourBehind) {
  struct Case {
    model::ColorMode before;
    model::ColorMode after;
  };
  for (const auto& c : {Case{model::ColorMode::full, model::ColorMode::smooth},
                        Case{model::ColorMode::standard, model::ColorMode::standard},
                        Case{model::ColorMode::smooth, model::ColorMode::smooth}}) {
    // The loop writes the settings directly, past the rules of chooseSetting, and turns low
    // latency on again each time so that switching it off is a real change. Full colour then falls
    // back to smooth; standard and smooth stay as they are.
    s.lowLatency.set(true);
    s.colorMode.set(c.before);
    EXPECT_TRUE(toggleSetting(s, "lowLatency", false));
    EXPECT_FALSE(s.lowLatency.get());
    EXPECT_EQ(s.colorMode.get(), c.after) << c.before.rawValue();
  }
  // Without low latency the full colour is refused; turning it on again changes nothing else.
  EXPECT_FALSE(chooseSetting(s, "colorMode", 2));
  // Smooth is what the last case of the loop left behind. The refused choice must not alter it,
  // and neither must low latency coming back on: the earlier full colour is not restored.
  EXPECT_EQ(s.colorMode.get(), model::ColorMode::smooth);
  EXPECT_TRUE(toggleSetting(s, "lowLatency", true));
  EXPECT_EQ(s.colorMode.get(), model::ColorMode::smooth);
}

TEST_F(SettingsWritesTest, SwitchesReachTheirSettingsAndTheCameraOnesNothing) {
  for (const char* key : {"allowRemoteStart", "visibleAsDisplay", "resumeAfterSleep", "showMenuBarIcon",
                          "edgeSwitch", "syncDisplaySleep"}) {
    SCOPED_TRACE(key);
    auto* row = rowWithKey(settingsSheet({}), key);
    ASSERT_TRUE(row);
    // Both directions are tried, so a key that accepts just one of them would be noticed. The
    // return value says that the key was accepted; two of the stored values are read back after
    // the loop.
    EXPECT_TRUE(toggleSetting(s, key, true));
    EXPECT_TRUE(toggleSetting(s, key, false));
  }
  EXPECT_TRUE(toggleSetting(s, "allowRemoteStart", true));
  EXPECT_TRUE(s.allowRemoteStart.get());
  EXPECT_TRUE(toggleSetting(s, "visibleAsDisplay", false));
  EXPECT_FALSE(s.visibleAsDisplay.get());
  // The camera keys have rows in the sheet but are refused here, in line with their permanently
  // disabled switches.
  EXPECT_FALSE(toggleSetting(s, "useRemoteCamera", true));
  EXPECT_FALSE(toggleSetting(s, "lendCamera", true));
  EXPECT_FALSE(s.useRemoteCamera.get());
  EXPECT_FALSE(s.lendCamera.get());
}

TEST_F(SettingsContentTest, PairedMacsInTheStoresOrderOrTheEmptyNote) {
  // The empty note and the rows exclude each other: without peers there is a note and no row, with
  // peers the note is absent.
  EXPECT_EQ(pairedMacs({}).empty, "Noch kein Mac gekoppelt.");
  EXPECT_TRUE(pairedMacs({}).rows.empty());
  // The model identifier decides the symbol: "Mac14,2" leads to the laptop and "iMac21,1" to the
  // desktop computer. The tags in the first name are there to show that names pass through
  // unchanged.
  link::TrustedPeer a{"A", {}, "<b>Büro</b>", "Mac14,2", {}}, b{"B", {}, "Atelier", "iMac21,1", {}};
  // B is passed before A, so a list sorted by id would fail the checks on the rows.
  const auto c = pairedMacs({b, a});
  EXPECT_FALSE(c.empty);
  ASSERT_EQ(c.rows.size(), 2u);
  EXPECT_EQ(c.rows[0], (PairedMacRow{"B", "desktopcomputer", "Atelier", "Kopplung entfernen"}));
  EXPECT_EQ(c.rows[1].name, "<b>Büro</b>");
  EXPECT_EQ(c.rows[1].symbol, "laptopcomputer");
  EXPECT_EQ(forgetConfirmation("Atelier").title, "Kopplung mit Atelier entfernen?");
}

TEST_F(SettingsContentTest, PermissionsSayWhatTheyRestOn) {
  const auto x11 = permissionsList({true, true, "X11", ""});
  ASSERT_EQ(x11.size(), 2u);
  EXPECT_EQ(x11[0].title, "Bildschirmaufnahme");
  EXPECT_EQ(x11[0].detail, "nur auf dem sendenden Mac nötig");
  EXPECT_EQ(x11[1].title, "Bedienungshilfen");
  EXPECT_EQ(x11[1].detail, "für Tastatur & Maus");
  for (const auto& row : x11) {
    EXPECT_TRUE(row.granted);
    // The note for a granted permission is built from the third field, the name of the system that
    // grants it. A missing one uses the fourth field, the reason, instead.
    EXPECT_EQ(row.note, "Unter X11 für jedes Programm erteilt");
    EXPECT_EQ(row.symbol, "checkmark.circle.fill");
    EXPECT_EQ(row.tint, Tint::live);
    EXPECT_FALSE(row.button);
  }
  const auto missing = permissionsList({false, false, "", "no DISPLAY"});
  for (const auto& row : missing) {
    EXPECT_FALSE(row.granted);
    EXPECT_EQ(row.note, "Fehlt auf dieser Sitzung: no DISPLAY");
    // A missing permission has a dashed circle in this list, whereas the hint in the session panel
    // marks it with a warning triangle.
    EXPECT_EQ(row.symbol, "circle.dashed");
    EXPECT_EQ(row.button, "Erlauben …");
  }
  // Each row carries the permission its button asks for, so the order of the rows can be read by
  // position here but need not be relied on by the caller.
  EXPECT_EQ(missing[0].request, Permission::screenRecording);
  EXPECT_EQ(missing[1].request, Permission::accessibility);
  const auto asked = permissionsList({true, false, "", ""});
  // With neither a granting system nor a reason there is nothing to say, so the note is absent and
  // the flag alone carries the state.
  EXPECT_FALSE(asked[0].note);
  EXPECT_TRUE(asked[0].granted);
  EXPECT_FALSE(asked[1].granted);
}

}  // namespace
}  // namespace orv::ui
