/*
 * Checks the settings object against an in-memory store: what a fresh or filled store reads as, in
 * which form a new value lands there, and in what order subscribers, the setting and the store see
 * a change. The fixture's make() fills a recording store and then builds AppSettings on it, so the
 * write log also shows anything that construction wrote. Tests read through get() and compare the
 * log or the stored map, which means make() has to run before store_ is used. The last test leaves
 * the fixture aside and goes through the process-wide instance.
 */
#include "model/AppSettings.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/Facilities.h"
#include "platform/sim/MemoryDefaults.h"
#include "support/TestSupport.h"

namespace orv::model {
namespace {

using platform::DefaultValue;
using platform::DefaultValues;
using Strings = std::vector<std::string>;

// A memory store that also keeps the order of its writes ("set key", "remove key").
class RecordingDefaults final : public platform::DefaultsStore {
 public:
  // Initial values go straight into the memory store, so they never show up in the write log.
  explicit RecordingDefaults(DefaultValues stored = {}) : memory_(std::move(stored)) {}
  // Not logged, because registering a fallback is not a write: the fresh-store test expects an
  // empty log although fallbacks are registered.
  void registerDefaults(const DefaultValues& fallbacks) override { memory_.registerDefaults(fallbacks); }
  std::optional<DefaultValue> value(std::string_view key) const override { return memory_.value(key); }
  void set(std::string_view key, DefaultValue value) override {
    writes.push_back("set " + std::string(key));
    memory_.set(key, std::move(value));
  }
  void remove(std::string_view key) override {
    writes.push_back("remove " + std::string(key));
    memory_.remove(key);
  }
  // The call is logged whether or not the key was absent, so an entry here does not prove that the
  // store changed.
  DefaultValue setIfAbsent(std::string_view key, DefaultValue value) override {
    writes.push_back("setIfAbsent " + std::string(key));
    return memory_.setIfAbsent(key, std::move(value));
  }
  // Leaves registered fallbacks out; the test of unrecognised texts relies on this when it
  // compares the result with the map it started from.
  DefaultValues stored() const { return memory_.stored(); }

  // Holds operations and keys but no values; tests check those through stored() or value(). Each
  // entry is added before the memory store changes.
  std::vector<std::string> writes;

 private:
  platform::sim::MemoryDefaults memory_;
};

class AppSettingsTest : public testing::Test {
 protected:
  // Every call installs a new store with an empty log, which lets a table test call it once per
  // row without seeing the writes of the row before.
  std::unique_ptr<AppSettings> make(DefaultValues stored = {}) {
    store_ = std::make_shared<RecordingDefaults>(std::move(stored));
    return std::make_unique<AppSettings>(store_);
  }

  // Null until make() has run. It gives tests a way to look at the store behind the settings
  // object.
  std::shared_ptr<RecordingDefaults> store_;
};

TEST_F(AppSettingsTest, AFreshStoreReadsTheDocumentedValuesAndWritesNothing) {
  auto s = make();
  EXPECT_EQ(s->resolution.get(), ResolutionOption::auto_);
  EXPECT_EQ(s->colorMode.get(), ColorMode::standard);
  EXPECT_FALSE(s->lowLatency.get());
  EXPECT_TRUE(s->allowRemoteStart.get());
  EXPECT_TRUE(s->visibleAsDisplay.get());
  EXPECT_FALSE(s->syncDisplaySleep.get());
  EXPECT_FALSE(s->autoReconnect.get());
  EXPECT_EQ(s->lastPeerID.get(), "");
  EXPECT_EQ(s->lastPeerName.get(), "");
  EXPECT_EQ(s->lastPeerIDs.get(), Strings{});
  EXPECT_EQ(s->arrangement.get(), Arrangement::mirror);
  EXPECT_EQ(s->audioRoute.get(), AudioRoute::remote);
  EXPECT_FALSE(s->useRemoteCamera.get());
  EXPECT_FALSE(s->lendCamera.get());
  EXPECT_TRUE(s->resumeAfterSleep.get());
  EXPECT_EQ(s->resumePeerID.get(), "");
  EXPECT_TRUE(s->edgeSwitch.get());
  EXPECT_EQ(s->edgeSide.get(), EdgeSide::left);
  EXPECT_TRUE(s->showMenuBarIcon.get());
  EXPECT_EQ(s->language.get(), AppLanguage::system);
  // Compared after all the reads, so it covers both construction and the getters: neither may
  // write.
  EXPECT_EQ(store_->writes, Strings{});
  EXPECT_EQ(store_->value("audioRoute"), DefaultValue(std::string("remote"))) << "registered as a fallback";
}

TEST_F(AppSettingsTest, StoredValuesAreReadInTheirStoredForms) {
  // Each value differs from the default that the fresh-store test expects, so a setting that
  // ignored the store would fail. Choices are stored as text, switches as booleans and the list as
  // strings. The language is kept under "appLanguage", not under the name of its member.
  auto s = make({{"resolution", std::string("saver")},
                 {"colorMode", std::string("full")},
                 {"lowLatency", true},
                 {"allowRemoteStart", false},
                 {"lastPeerName", std::string("Atelier")},
                 {"lastPeerIDs", Strings{"A", "B"}},
                 {"arrangement", std::string("extended")},
                 {"audioRoute", std::string("both")},
                 {"edgeSide", std::string("right")},
                 {"showMenuBarIcon", false},
                 {"appLanguage", std::string("hu")}});
  EXPECT_EQ(s->resolution.get(), ResolutionOption::saver);
  EXPECT_EQ(s->colorMode.get(), ColorMode::full);
  EXPECT_TRUE(s->lowLatency.get());
  EXPECT_FALSE(s->allowRemoteStart.get());
  EXPECT_EQ(s->lastPeerName.get(), "Atelier");
  EXPECT_EQ(s->lastPeerIDs.get(), (Strings{"A", "B"}));
  EXPECT_EQ(s->arrangement.get(), Arrangement::extended);
  EXPECT_EQ(s->audioRoute.get(), AudioRoute::both);
  EXPECT_EQ(s->edgeSide.get(), EdgeSide::right);
  EXPECT_FALSE(s->showMenuBarIcon.get());
  EXPECT_EQ(s->language.get(), AppLanguage::hu);
}

// Raw values compare exactly; what names no case reads as the default and stays stored.
TEST_F(AppSettingsTest, UnrecognisedTextsReadAsTheDefaultAndAreNotRewritten) {
  // "MAC" and "Right" differ from valid texts only in case, "diagonal" and "pt" name no case at
  // all, and colorMode holds a boolean where text is expected. All of them must fall back in the
  // same way.
  DefaultValues stored{{"arrangement", std::string("diagonal")},
                       {"audioRoute", std::string("MAC")},
                       {"edgeSide", std::string("Right")},
                       {"resolution", std::string("AUTO")},
                       {"colorMode", true},
                       {"appLanguage", std::string("pt")}};
  auto s = make(stored);
  EXPECT_EQ(s->arrangement.get(), Arrangement::mirror);
  EXPECT_EQ(s->audioRoute.get(), AudioRoute::remote);
  EXPECT_EQ(s->edgeSide.get(), EdgeSide::left);
  EXPECT_EQ(s->resolution.get(), ResolutionOption::auto_);
  EXPECT_EQ(s->colorMode.get(), ColorMode::standard);
  EXPECT_EQ(s->language.get(), AppLanguage::system);
  // Comparing the whole map shows that no entry was corrected or removed, and that no default was
  // stored beside them.
  EXPECT_EQ(store_->stored(), stored);
}

// A lone lastPeerID is turned into a one-element lastPeerIDs list when that list is missing, empty
// or not a list: "P" becomes {"P"} with a single write. A list that has entries wins, so "P"
// beside {"Q"} stays {"Q"}. An empty lastPeerID is no display and yields neither a list nor a
// write.
TEST_F(AppSettingsTest, ASingleRememberedDisplayBecomesTheList) {
  struct Case {
    const char* name;
    DefaultValues stored;
    Strings expected;
    Strings writes;
  } cases[] = {
      {"only lastPeerID", {{"lastPeerID", std::string("P")}}, {"P"}, {"set lastPeerIDs"}},
      {"list already there", {{"lastPeerID", std::string("P")}, {"lastPeerIDs", Strings{"Q"}}}, {"Q"}, {}},
      {"lastPeerID empty", {{"lastPeerID", std::string("")}}, {}, {}},
      {"stored list empty",
       {{"lastPeerID", std::string("P")}, {"lastPeerIDs", Strings{}}},
       {"P"},
       {"set lastPeerIDs"}},
      {"list of another type",
       {{"lastPeerID", std::string("P")}, {"lastPeerIDs", std::string("Q")}},
       {"P"},
       {"set lastPeerIDs"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = make(c.stored);
    EXPECT_EQ(s->lastPeerIDs.get(), c.expected);
    EXPECT_EQ(store_->writes, c.writes);
    // Rows without a write may have no lastPeerIDs key in the store, and at() would throw on it.
    if (!c.writes.empty()) {
      EXPECT_EQ(store_->stored().at("lastPeerIDs"), DefaultValue(c.expected));
    }
    // Every row must store lastPeerID as a string, since both at() and std::get throw otherwise.
    EXPECT_EQ(s->lastPeerID.get(), std::get<std::string>(c.stored.at("lastPeerID"))) << "left unchanged";
  }
}

// Subscribers hear the new value while the setting and the store still hold the old one;
// the object's observers hear first. An unchanged value still notifies and writes.
TEST_F(AppSettingsTest, SubscribersReceiveTheNewValueBeforeItIsStored) {
  auto s = make();
  std::vector<std::string> events;
  // The handles stay in named locals because a subscription ends with its handle; a discarded one
  // would hear nothing.
  auto object = s->subscribeObjectWillChange(
      [&] { events.push_back("object: setting " + std::string(s->arrangement.get().rawValue())); });
  auto setting = s->arrangement.subscribeToChanges([&](const Arrangement& v) {
    // Reads the setting and the store from inside the callback, the only moment at which the old
    // values can still be seen next to the new one.
    events.push_back("value " + std::string(v.rawValue()) + ", setting " +
                     std::string(s->arrangement.get().rawValue()) + ", store " +
                     store_->stringValue("arrangement"));
  });
  s->arrangement.set(Arrangement::main);
  s->arrangement.set(Arrangement::main);
  // In the first round the setting still reads mirror and the store has no text under the key,
  // hence the empty end after "store ". In the second round both already hold main from the first,
  // yet both subscribers are called again.
  EXPECT_EQ(events, (Strings{"object: setting mirror", "value main, setting mirror, store ",
                             "object: setting main", "value main, setting main, store main"}));
  EXPECT_EQ(store_->writes, (Strings{"set arrangement", "set arrangement"}));
  EXPECT_EQ(s->arrangement.get(), Arrangement::main);
}

// Covers one setting for each stored form: boolean, choice, list and plain text, plus a switch
// whose default is true.
TEST_F(AppSettingsTest, EveryValueIsWrittenInItsStoredForm) {
  auto s = make();
  s->lowLatency.set(true);
  s->resolution.set(ResolutionOption::minimal);
  s->lastPeerIDs.set({"A", "B"});
  s->resumePeerID.set("R");
  s->edgeSwitch.set(false);
  auto stored = store_->stored();
  EXPECT_EQ(stored.at("lowLatency"), DefaultValue(true));
  EXPECT_EQ(stored.at("resolution"), DefaultValue(std::string("minimal")));
  EXPECT_EQ(stored.at("lastPeerIDs"), DefaultValue(Strings{"A", "B"}));
  EXPECT_EQ(stored.at("resumePeerID"), DefaultValue(std::string("R")));
  // edgeSwitch reads true in a fresh store, so false has to be stored explicitly; without an entry
  // the switch would come back on at the next start.
  EXPECT_EQ(stored.at("edgeSwitch"), DefaultValue(false)) << "a registered key the user changed is stored";
}

// Subscribers of stored values (the translator, for the language) hear a value once the
// setting holds it and the store has it, after the other subscribers.
TEST_F(AppSettingsTest, StoredSubscribersHearTheValueOnceItIsWritten) {
  auto s = make();
  Strings events;
  // Subscribed before the change subscriber but expected after it: the order follows the kind of
  // subscription, not the order of subscribing.
  auto stored = s->language.subscribeToStored([&](const AppLanguage& v) {
    events.push_back("stored " + std::string(v.rawValue()) + ", setting " +
                     std::string(s->language.get().rawValue()) + ", store " +
                     store_->stringValue("appLanguage"));
  });
  auto changes = s->language.subscribeToChanges(
      [&](const AppLanguage& v) { events.push_back("change " + std::string(v.rawValue())); });
  s->language.set(AppLanguage::fr);
  EXPECT_EQ(events, (Strings{"change fr", "stored fr, setting fr, store fr"}));
  EXPECT_EQ(store_->writes, (Strings{"set appLanguage"}));
}

TEST_F(AppSettingsTest, SubscriptionsHandTheCurrentValueAndEndWithTheirHandle) {
  auto s = make();
  Strings got;
  {
    // subscribe() calls back at once with the current value, which gives the first "on".
    // subscribeToChanges() below stays silent until the next set().
    auto sub = s->showMenuBarIcon.subscribe([&](const bool& v) { got.push_back(v ? "on" : "off"); });
    auto later = s->showMenuBarIcon.subscribeToChanges(
        [&](const bool& v) { got.push_back(v ? "later on" : "later off"); });
    s->showMenuBarIcon.set(false);
  }
  // Both handles died with the block above, so this change must add nothing to the three entries
  // already collected.
  s->showMenuBarIcon.set(true);
  EXPECT_EQ(got, (Strings{"on", "off", "later off"}));
}

// The program's instance: on the installed facilities, created once.
TEST(AppSettingsShared, UsesTheInstalledDefaultsStore) {
  AppSettings& s = AppSettings::shared();
  EXPECT_EQ(&s, &AppSettings::shared());
  // Written through the shared settings and read back through the facilities, which shows that
  // both use the same store.
  s.lendCamera.set(true);
  EXPECT_TRUE(platform::facilities().defaults->boolValue("lendCamera"));
  // The shared instance outlives this test, so the switch goes back to the value a fresh store
  // reads, for tests that run later in the same process.
  s.lendCamera.set(false);
}

}  // namespace
}  // namespace orv::model
