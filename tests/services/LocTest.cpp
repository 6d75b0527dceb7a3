/*
 * Looks texts up in the chosen language's table, then in the English one, and falls back to the
 * German key itself, and pins how placeholders are filled on that path. The fixture gives a Loc
 * small JSON tables in a temporary directory, in-memory defaults, a scripted list of system
 * languages and a captured log. A test that changes a table or a stored value does so before it
 * makes the Loc that is to read it. Some tests turn instead to the process-wide translator behind
 * L, to wireText and to the shipped tables.
 */
#include "services/Loc.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/Files.h"
#include "model/AppSettings.h"
#include "platform/Facilities.h"
#include "platform/sim/CapturedSystemLog.h"
#include "platform/sim/FixedLanguages.h"
#include "platform/sim/MemoryDefaults.h"
#include "services/Log.h"
#include "services/Resources.h"
#include "services/SettingTitles.h"
#include "support/TestSupport.h"

namespace orv::services {
namespace {

using platform::DefaultValue;
using Strings = std::vector<std::string>;

class LocTest : public testing::Test {
 protected:
  test::ScopedFacilities facilities_;  // puts the log back after the test
  // The tables are made so that a result tells where it came from: "Ablehnen" differs between
  // English and French, and "Nur Englisch" is in English alone. The German table is bait, since
  // its value would turn up in a result if German were ever looked up in a file.
  void SetUp() override {
    systemLog_ = std::make_shared<platform::sim::CapturedSystemLog>();
    facilities_->systemLog = systemLog_;
    Log::setFile(dir_ / "Orvelline.log");
    table("en", R"({"Ablehnen": "Decline", "Nur Englisch": "English only"})");
    table("fr", R"({"Ablehnen": "Refuser"})");
    table("de", R"({"Ablehnen": "nie gelesen"})");
  }

  // Writing the same code again replaces the earlier table. The ASSERT leaves just this helper, so
  // a failed write called from a test body marks the test as failed but does not stop it.
  void table(const std::string& code, std::string_view json) {
    ASSERT_TRUE(base::writeFileAtomic(dir_ / (code + ".json"), base::asBytes(json)).ok());
  }
  // Makes a Loc without applying a language, so current() shows what the constructor took from the
  // defaults and the system list.
  std::unique_ptr<Loc> make() { return std::make_unique<Loc>(defaults_, system_, dir_.path()); }
  // Applying a language also writes to defaults_, which the Locs of one test share, so a later Loc
  // can meet what an earlier one stored.
  std::unique_ptr<Loc> make(AppLanguage language) {
    auto loc = make();
    loc->apply(language);
    return loc;
  }
  // Wraps the arguments into an array, as Loc::format takes a list. It needs at least one
  // argument, because an empty pack would declare an array without elements.
  template <class... Args>
  std::string format(const Loc& loc, std::string_view key, const Args&... args) {
    const FormatArg list[] = {FormatArg(args)...};
    return loc.format(key, list);
  }

  test::TempDir dir_;
  std::shared_ptr<platform::sim::MemoryDefaults> defaults_ =
      std::make_shared<platform::sim::MemoryDefaults>();
  std::shared_ptr<platform::sim::FixedLanguages> system_ = std::make_shared<platform::sim::FixedLanguages>();
  std::shared_ptr<platform::sim::CapturedSystemLog> systemLog_;
};

// Each step of the search decides some row. In French, "Ablehnen" ends at fr.json, "Nur Englisch"
// is missing there and ends at en.json, and "Nirgends" is in neither and comes back as it went in.
TEST_F(LocTest, LooksUpTheLanguageThenEnglishThenTheKey) {
  struct Case {
    AppLanguage language;
    const char* key;
    const char* expected;
  } cases[] = {
      {AppLanguage::de, "Ablehnen", "Ablehnen"},  // German never reads a table, not even de.json
      {AppLanguage::fr, "Ablehnen", "Refuser"},
      {AppLanguage::fr, "Nur Englisch", "English only"},
      {AppLanguage::fr, "Nirgends", "Nirgends"},
      {AppLanguage::en, "Ablehnen", "Decline"},
      {AppLanguage::en, "Nirgends", "Nirgends"},
      {AppLanguage::it, "Ablehnen", "Decline"},  // no it.json: an empty table
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language.rawValue()) + " " + c.key);
    EXPECT_EQ(make(c.language)->text(c.key), c.expected);
  }
}

// One bad part rejects the whole table: the number under "Zahl" also costs the valid "Ablehnen"
// entry, so English answers. The other two tables fail as a list in place of an object and as JSON
// that breaks off inside a string.
TEST_F(LocTest, AMalformedTableIsAnEmptyOne) {
  table("fr", R"({"Ablehnen": "Refuser", "Zahl": 3})");
  EXPECT_EQ(make(AppLanguage::fr)->text("Ablehnen"), "Decline");
  table("fr", R"(["Refuser"])");
  EXPECT_EQ(make(AppLanguage::fr)->text("Ablehnen"), "Decline");
  table("fr", R"({"Ablehnen": "Refu)");
  EXPECT_EQ(make(AppLanguage::fr)->text("Ablehnen"), "Decline");
}

TEST_F(LocTest, ChoosingALanguageWritesAppleLanguagesAndSystemRemovesIt) {
  auto loc = make(AppLanguage::it);
  EXPECT_EQ(defaults_->stored().at("AppleLanguages"), DefaultValue(Strings{"it"}));
  EXPECT_EQ(loc->current(), AppLanguage::it);
  // The list changes after the Loc was made, so apply must read it afresh. The expected French
  // comes from this list and not from the "it" stored above, which AppLanguage::fromSystem would
  // rank higher.
  system_->set({"fr-FR"});
  loc->apply(AppLanguage::system);
  EXPECT_EQ(defaults_->stored().count("AppleLanguages"), 0u);
  EXPECT_EQ(loc->current(), AppLanguage::fr);
  EXPECT_EQ(loc->text("Ablehnen"), "Refuser");
}

TEST_F(LocTest, StartsWithTheStoredLanguageAndTreatsUnknownTextAsSystem) {
  defaults_->set("appLanguage", std::string("fr"));
  EXPECT_EQ(make()->current(), AppLanguage::fr);
  defaults_->set("appLanguage", std::string("klingonisch"));
  // Japanese tells the system's choice apart from the English that a list without a match would
  // give.
  system_->set({"ja-JP"});
  EXPECT_EQ(make()->current(), AppLanguage::ja);
  EXPECT_EQ(defaults_->stored().count("AppleLanguages"), 0u);
  defaults_->remove("appLanguage");
  EXPECT_EQ(make()->current(), AppLanguage::ja);
}

// The list is walked in order and a tag counts by its language letters in either case: "SV_se"
// gives sv, and "pt-BR" is passed over for "en-US". A stored AppleLanguages list replaces the
// preferred one completely, so {"zh"} ends in English although "de-DE" would have matched.
TEST_F(LocTest, TheSystemLanguageIsTheFirstPreferredOneThatTheProgramSpeaks) {
  struct Case {
    const char* name;
    std::optional<Strings> appleLanguages;
    Strings preferred;
    AppLanguage expected;
  } cases[] = {
      {"pt-BR then en-US", std::nullopt, {"pt-BR", "en-US"}, AppLanguage::en},
      {"de-CH first", std::nullopt, {"de-CH", "en-US"}, AppLanguage::de},
      {"only zh-Hans", std::nullopt, {"zh-Hans"}, AppLanguage::en},
      {"none", std::nullopt, {}, AppLanguage::en},
      {"upper case", std::nullopt, {"SV_se"}, AppLanguage::sv},
      {"shorter than two", std::nullopt, {"d", "h", "hu"}, AppLanguage::hu},
      {"AppleLanguages wins", Strings{"ro"}, {"de-DE"}, AppLanguage::ro},
      {"AppleLanguages without a match", Strings{"zh"}, {"de-DE"}, AppLanguage::en},
      {"never system", std::nullopt, {"system", "sy", "pl"}, AppLanguage::pl},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new store per row, because an AppleLanguages entry from one row would outrank the
    // preferred languages of the next.
    platform::sim::MemoryDefaults defaults;
    if (c.appleLanguages) defaults.set("AppleLanguages", *c.appleLanguages);
    EXPECT_EQ(AppLanguage::fromSystem(defaults, c.preferred), c.expected);
  }
  platform::sim::MemoryDefaults wrongType;
  wrongType.set("AppleLanguages", std::string("fr"));
  EXPECT_EQ(AppLanguage::fromSystem(wrongType, {"da"}), AppLanguage::da)
      << "not a list: the system's languages";
}

TEST_F(LocTest, GermanFormatsTheKeyItself) {
  auto loc = make(AppLanguage::de);
  EXPECT_EQ(format(*loc, "%@ hat die Verbindung getrennt.", "Büro"), "Büro hat die Verbindung getrennt.");
  // The program's L: a key no table has, with a temporary text and a number.
  EXPECT_EQ(L("%@ und %d weitere", std::string("Büro"), 2), "Büro und 2 weitere");
}

// A translation that would read other arguments than the key's is never used: the German
// key is formatted instead, and the mismatch is logged once per key.
TEST_F(LocTest, ATranslationWithOtherPlaceholdersFallsBackToTheGermanKey) {
  // The first two entries take the same arguments as their keys, the second in another order. The
  // next five differ: one placeholder too few, one too many, another type, another position,
  // another conversion. The last one fits again.
  table("fr", R"({
    "%@ hat %d Macs": "%@ a %d Macs",
    "%1$@ vor %2$@": "%2$@ après %1$@",
    "Fehlt %@": "Manque",
    "Zuviel %@": "Trop %@ %@",
    "Art %@": "Type %d",
    "Position %@": "Position %2$@",
    "Zahl %d": "Nombre %s",
    "Offen %@": "Ouvert %@ %"
  })");
  auto loc = make(AppLanguage::fr);
  // The texts are formatted while this array is filled, so the mismatches are already logged when
  // the loop starts comparing.
  struct Case {
    std::string formatted;
    const char* expected;
  } cases[] = {
      {format(*loc, "%@ hat %d Macs", "Anna", 2), "Anna a 2 Macs"},
      {format(*loc, "%1$@ vor %2$@", "a", "b"), "b après a"},
      {format(*loc, "Fehlt %@", "x"), "Fehlt x"},
      {format(*loc, "Zuviel %@", "x"), "Zuviel x"},
      {format(*loc, "Art %@", "x"), "Art x"},
      {format(*loc, "Position %@", "x"), "Position x"},
      {format(*loc, "Zahl %d", 4), "Zahl 4"},
      {format(*loc, "Offen %@", "x"), "Ouvert x %"},  // a lone "%" is text, the same placeholders
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.formatted, c.expected);
  }
  // A second use of a mismatched key, which must not add a line to the log.
  format(*loc, "Fehlt %@", "again");
  Log::flush();
  auto lines = systemLog_->lines();
  // One line each for the keys with Fehlt, Zuviel, Art, Position and Zahl. The repeat above does
  // not make it six.
  EXPECT_EQ(lines.size(), 5u);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("\"Fehlt %@\"") != std::string::npos; }),
            1);
}

// The key comes back whole and not half filled: with one argument for two placeholders the result
// is not "eins und %@". A text given for %d counts as a mismatch too.
TEST_F(LocTest, AKeyThatDoesNotFitItsArgumentsComesBackUnformatted) {
  auto loc = make(AppLanguage::de);
  EXPECT_EQ(format(*loc, "%d Macs", "drei"), "%d Macs");
  EXPECT_EQ(format(*loc, "%@ und %@", "eins"), "%@ und %@");
  EXPECT_EQ(systemLog_->lines().size(), 2u);
}

TEST_F(LocTest, TextsForPeersAreTheGermanKeysFormatted) {
  orv::test::ScopedLanguage english(AppLanguage::en);
  // Proves first that English is in force. Without that, German from wireText would say nothing
  // about its ignoring the language.
  ASSERT_EQ(L("%@ hat die Kopplung abgelehnt.", "Büro"), "Büro declined the pairing.");
  EXPECT_EQ(wireText("%@ hat die Kopplung abgelehnt.", "Büro"), "Büro hat die Kopplung abgelehnt.");
  EXPECT_EQ(wireText("%d Macs", "drei"), "%d Macs");
}

// The shipped tables are found where the program looks and hold every text it has.
TEST_F(LocTest, TheShippedTablesTranslateEveryKnownText) {
  const char* keys[] = {"Automatisch (nativ, Retina)", "Ausgewogen (75 %, Retina)",
                        "Sparsam (50 %, ohne Retina)", "Systemsprache"};
  for (AppLanguage language : AppLanguage::allCases()) {
    // German returns the key by design and system has no table of its own, so neither could pass
    // the comparison below.
    if (language == AppLanguage::system || language == AppLanguage::de) continue;
    SCOPED_TRACE(language.rawValue());
    // Built by hand because make() would read the small tables in dir_.
    Loc loc(defaults_, system_, resourcesDirectory() / "Localization");
    loc.apply(language);
    // A lookup that finds nothing returns the key, so a differing text means that a table was
    // found and held it.
    for (const char* key : keys) EXPECT_NE(loc.text(key), key) << key;
  }
}

TEST(Resources, TheEnvironmentNamesTheDirectory) {
  {
    // The inner block ends this override before the next one begins, so the two do not nest.
    test::ScopedEnv env("ORV_RESOURCES", "/opt/orv/res");
    EXPECT_EQ(resourcesDirectory(), "/opt/orv/res");
  }
  test::ScopedEnv env("ORV_RESOURCES", std::nullopt);
  EXPECT_EQ(resourcesDirectory(), test::sourceDir() / "resources");
}

// The translator follows the language setting: it switches once the value is written (a
// subscriber of stored values that came first still sees the old language and the new
// value in the store), and stops when its subscription goes.
TEST_F(LocTest, FollowsTheLanguageSettingOnceItIsWritten) {
  auto loc = make(AppLanguage::de);
  model::AppSettings settings(defaults_);
  Strings seen;
  // The lambda holds seen and loc by reference. The subscription is declared after both and is
  // therefore destroyed before them.
  auto before = settings.language.subscribeToStored([&](const AppLanguage& v) {
    seen.push_back(std::string(v.rawValue()) + " stored as " + defaults_->stringValue("appLanguage") +
                   ", translator " + std::string(loc->current().rawValue()));
  });
  {
    // The inner block bounds this subscription, so the change to German further down happens
    // without it.
    auto following = loc->follow(settings);
    settings.language.set(AppLanguage::fr);
    EXPECT_EQ(loc->current(), AppLanguage::fr);
    EXPECT_EQ(loc->text("Ablehnen"), "Refuser");
    EXPECT_EQ(defaults_->stringList("AppleLanguages"), Strings{"fr"});
    settings.language.set(AppLanguage::system);
    EXPECT_EQ(loc->current(), AppLanguage::en) << "no preferred language of the system: English";
    EXPECT_FALSE(defaults_->value("AppleLanguages").has_value());
  }
  settings.language.set(AppLanguage::de);
  EXPECT_EQ(loc->current(), AppLanguage::en) << "no longer following";
  // The first entry has fr in the store while the translator still speaks de. The last comes after
  // the follower has gone, so the translator keeps the English it had resolved for system.
  EXPECT_EQ(seen, (Strings{"fr stored as fr, translator de", "system stored as system, translator fr",
                           "de stored as de, translator en"}));
}

// The views' texts of setting values. The test main's translator speaks English (no
// preferred system language); the shipped table has the titles.
TEST(SettingTitles, ResolutionTitlesAndLanguageNamesInTheUsersLanguage) {
  EXPECT_EQ(title(model::ResolutionOption::balanced), "Balanced (75%, Retina)");
  EXPECT_EQ(title(model::ResolutionOption::minimal), "Minimal (Full HD)");
  // The system choice is not a language with a name of its own, so its label is translated, unlike
  // the French one below.
  EXPECT_EQ(nativeName(AppLanguage::system), "System language");
  EXPECT_EQ(nativeName(AppLanguage::fr), "Français") << "a language's own name is never translated";
}

}  // namespace
}  // namespace orv::services
