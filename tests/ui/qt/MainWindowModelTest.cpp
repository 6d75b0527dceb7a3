/*
 * Checks the values the main window's model offers to its view by changing settings, sessions and
 * nearby peers in a harness and reading the model back. Changes go in through the harness h_ or
 * deliver(), h_.run() lets the queued work happen, and the tests then read maps such as header()
 * and footer() or the rows of the list models. Signal spies count notifications, so a needless one
 * fails a test just as a missing one does. Actions take the opposite way: a call on the model must
 * arrive in the settings, in the sessions or in the lists sent_ and shown_. The second fixture
 * starts the same window in demo mode with its fixed sample peers.
 */
#include "ui/qt/MainWindowModel.h"

#include <gtest/gtest.h>

#include <QPersistentModelIndex>
#include <QSignalSpy>

#include "WindowFixture.h"

namespace orv::ui {
namespace {

using test::nearbyPeer;

// The harness is started before each test body, so a spy made inside a test counts only what
// happens after the start.
class MainWindowModelTest : public test::WindowFixture {
 protected:
  void SetUp() override { h_.start(); }

  // A key that is missing from the map yields an empty string rather than an error, so a misspelt
  // key shows up as a failed text comparison.
  QString headerText(const char* key) { return model().header().value(key).toString(); }
  // Finds the role by its name, as a view's delegate does, by searching the role table backwards
  // from "buttons" to its number. The tests therefore don't depend on the numeric role values.
  QVariantList buttonsOfRow(int row) {
    auto* peers = model().peers();
    return peers->data(peers->index(row), peers->roleNames().key("buttons")).toList();
  }
};

TEST_F(MainWindowModelTest, ASettingsChangeShowsOnceItIsStored) {
  QSignalSpy header(&model(), &MainWindowModel::headerChanged);
  EXPECT_EQ(headerText("visibilityLabel"), "Als Display sichtbar");
  h_.settings.visibleAsDisplay.set(false);
  // The settings tell before they store: nothing is computed from the old value.
  EXPECT_EQ(header.count(), 0);
  h_.run();
  // One stored change gives exactly one signal, and the count stays at 1 when the same value is
  // set again below. A model that signalled on every write would reach 2.
  EXPECT_EQ(header.count(), 1);
  EXPECT_EQ(headerText("visibilityLabel"), "Unsichtbar");
  EXPECT_FALSE(model().header().value("visible").toBool());
  // The same value again changes nothing that is shown.
  h_.settings.visibleAsDisplay.set(false);
  h_.run();
  EXPECT_EQ(header.count(), 1);
}

TEST_F(MainWindowModelTest, ALanguageChangeTranslatesEveryGroupAndNamesTheNewPage) {
  QSignalSpy language(&model(), &MainWindowModel::languageChanged);
  EXPECT_EQ(model().language(), "system");
  // The language is the only thing changed here, so each translated text below comes from the
  // model rebuilding that group and not from other new data.
  h_.settings.language.set(model::AppLanguage::en);
  h_.run();
  EXPECT_EQ(language.count(), 1);
  EXPECT_EQ(model().language(), "en");
  EXPECT_EQ(headerText("visibilityLabel"), "Visible as display");
  EXPECT_EQ(model().nearby().value("title").toString(), "Nearby Macs");
  EXPECT_EQ(model().nearby().value("searchingTitle").toString(), "Looking for other Macs …");
  EXPECT_EQ(model().footer().value("soundChoices").toList().at(0).toMap().value("text").toString(),
            "This Mac");
  EXPECT_EQ(model().arrangement().value("choices").toList().at(0).toMap().value("text").toString(), "Mirror");
  EXPECT_EQ(model().commands().value("checkForUpdates").toString(), "Check for Updates …");
}

TEST_F(MainWindowModelTest, CardsAreRowsByPeerThatSurviveEveryUpdate) {
  auto* peers = model().peers();
  deliver({nearbyPeer("a", "Atelier"), nearbyPeer("b", "Büro")});
  ASSERT_EQ(peers->count(), 2);
  EXPECT_EQ(peers->keyAt(0), "a");
  // A persistent index follows its row through moves and turns invalid when the row is removed. It
  // can thus tell a moved card from one that was removed and inserted again, which a plain row
  // number could not.
  QPersistentModelIndex b(peers->index(1));
  QSignalSpy removed(peers, &QAbstractItemModel::rowsRemoved);
  QSignalSpy inserted(peers, &QAbstractItemModel::rowsInserted);
  QSignalSpy moved(peers, &QAbstractItemModel::rowsMoved);
  QSignalSpy changed(peers, &QAbstractItemModel::dataChanged);

  auto busy = nearbyPeer("b", "Büro");
  busy.busy = true;
  // Two changes arrive in one delivery: the order goes from a, b to b, a, and b becomes busy. The
  // model has to report them as one move and one data change, leaving a's card untouched.
  deliver({busy, nearbyPeer("a", "Atelier")});
  EXPECT_EQ(moved.count(), 1);
  // Neither count can be negative, so a sum of 0 proves that no row was removed and none inserted.
  EXPECT_EQ(removed.count() + inserted.count(), 0);
  ASSERT_TRUE(b.isValid());
  EXPECT_EQ(b.row(), 0);
  EXPECT_EQ(changed.count(), 1);  // only the busy card's row
  EXPECT_FALSE(buttonsOfRow(0).at(0).toMap().value("enabled").toBool());

  // Now a is missing from the list: its row goes, while the index on b stays valid.
  deliver({busy});
  EXPECT_EQ(removed.count(), 1);
  EXPECT_EQ(inserted.count(), 0);
  EXPECT_TRUE(b.isValid());
  EXPECT_EQ(peers->count(), 1);
}

TEST_F(MainWindowModelTest, PeersWithASessionLeaveTheGridAndReceiversAreRowsInStartOrder) {
  deliver({nearbyPeer("a", "Atelier"), nearbyPeer("b", "Büro"), nearbyPeer("c", "Café")});
  // The sessions begin in the order b, a, against the order of the delivered list. Rows sorted by
  // peer or by list position would give a, b and fail.
  h_.beginSource("b", "Büro");
  h_.beginSource("a", "Atelier");
  h_.run();
  auto* sessions = model().sourceSessions();
  ASSERT_EQ(sessions->count(), 2);
  EXPECT_EQ(sessions->keyAt(0), "b");
  EXPECT_EQ(sessions->keyAt(1), "a");
  ASSERT_EQ(model().peers()->count(), 1);
  EXPECT_EQ(model().peers()->keyAt(0), "c");
  EXPECT_EQ(model().nearby().value("title").toString(), "Weiteren Mac als Bildschirm hinzufügen");
  EXPECT_EQ(model().nearby().value("count").toString(), "2/3");
  EXPECT_EQ(buttonsOfRow(0).at(0).toMap().value("text").toString(), "Als weiteren Bildschirm nutzen");
}

TEST_F(MainWindowModelTest, ViewActionsReachTheSettings) {
  struct Case {
    const char* name;
    std::function<void(MainWindowModel&)> act;
    std::function<bool(const model::AppSettings&)> holds;
  };
  // The cases share one model and run in this order, each building on the state left by the one
  // before. Position 7 must leave the route at both, which is only meaningful because the case
  // before it has just set both through position 2.
  const Case cases[] = {
      {"sound on both", [](MainWindowModel& m) { m.setAudioRoute(2); },
       [](const model::AppSettings& s) { return s.audioRoute.get() == model::AudioRoute::both; }},
      {"a position outside the picker", [](MainWindowModel& m) { m.setAudioRoute(7); },
       [](const model::AppSettings& s) { return s.audioRoute.get() == model::AudioRoute::both; }},
      {"extended", [](MainWindowModel& m) { m.setArrangement(1); },
       [](const model::AppSettings& s) { return s.arrangement.get() == model::Arrangement::extended; }},
      {"main screen", [](MainWindowModel& m) { m.setArrangement(2); },
       [](const model::AppSettings& s) { return s.arrangement.get() == model::Arrangement::main; }},
      {"no reconnect", [](MainWindowModel& m) { m.setAutoReconnect(false); },
       [](const model::AppSettings& s) { return !s.autoReconnect.get(); }},
      {"invisible", [](MainWindowModel& m) { m.setVisibleAsDisplay(false); },
       [](const model::AppSettings& s) { return !s.visibleAsDisplay.get(); }},
  };
  for (const auto& c : cases) {
    // Names the case in the failure message, since the check itself sits on one line for all of
    // them.
    SCOPED_TRACE(c.name);
    c.act(model());
    h_.run();
    EXPECT_TRUE(c.holds(h_.settings));
  }
  // The view's selected positions match the last accepted choices: 2 for the sound, with 7
  // ignored, and 2 for the arrangement, which replaced the earlier 1.
  EXPECT_EQ(model().footer().value("soundSelected").toInt(), 2);
  EXPECT_EQ(model().arrangement().value("selected").toInt(), 2);
}

TEST_F(MainWindowModelTest, TheMessageBannerAndTheKeyboardChoiceAct) {
  h_->message.set("Büro hat die Verbindung beendet.");
  h_.run();
  EXPECT_EQ(model().page().value("message").toString(), "Büro hat die Verbindung beendet.");
  model().closeMessage();
  h_.run();
  EXPECT_EQ(h_->message.get(), std::nullopt);
  EXPECT_FALSE(model().page().value("hasMessage").toBool());

  h_.beginDisplay("d", "Wohnzimmer");
  h_.run();
  // This is a copy of the map as it stands now. It supplies the session's id for the call below,
  // but the result must be read from model().footer() again because the copy doesn't change.
  auto footer = model().footer();
  ASSERT_TRUE(footer.value("hasKeyboard").toBool());
  EXPECT_EQ(footer.value("keyboardSelected").toInt(), 0);
  model().setForwarding(footer.value("keyboardSessionID").toString(), false);
  h_.run();
  ASSERT_EQ(h_->sessions.get().size(), 1u);
  EXPECT_FALSE(h_->sessions.get()[0].forwarding);
  // The picker's position 0 stands for forwarding on and 1 for off, so setting forwarding to false
  // moves the selection from 0 to 1.
  EXPECT_EQ(model().footer().value("keyboardSelected").toInt(), 1);
  EXPECT_TRUE(model().page().value("showsDisplaySession").toBool());
  EXPECT_FALSE(model().page().value("showsNearby").toBool());
}

TEST_F(MainWindowModelTest, ACardsButtonActsOnThePeerOfItsIdAsListedNow) {
  auto b = nearbyPeer("b", "Büro");
  b.remoteStart = true;
  deliver({nearbyPeer("a", "Atelier"), b});
  // The peer wanted is second in the list, so an action that took the first row instead of looking
  // up the id would deliver "Atelier".
  model().sendScreen("b");
  model().showHere("b");
  model().sendScreen("gone");  // left the list meanwhile
  // Three calls were made but one entry is in each list: the id "gone" matches no listed peer, so
  // that call leaves no trace and does not fall back to another peer.
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].name, "Büro");
  ASSERT_EQ(shown_.size(), 1u);
  // The flag was set only on the delivered peer, not passed with the call, which takes just an id.
  // Finding it here shows that the model handed on the listed peer's data.
  EXPECT_TRUE(shown_[0].remoteStart);
}

class DemoWindowModelTest : public test::WindowFixture {
 protected:
  // The demo choice is made when the fixture is constructed, before SetUp() starts the harness.
  DemoWindowModelTest() : WindowFixture({.demo = true}) {}
  void SetUp() override { h_.start(); }
};

TEST_F(DemoWindowModelTest, TheTwoSampleMacsWithOnlyTheSendButton) {
  // Nothing is delivered in this test; the rows have to be there from the start alone.
  auto* peers = model().peers();
  ASSERT_EQ(peers->count(), 2);
  EXPECT_EQ(peers->keyAt(0), "a");
  EXPECT_EQ(peers->keyAt(1), "b");
  const auto roles = peers->roleNames();
  const auto chips = peers->data(peers->index(0), roles.key("chips")).toList();
  ASSERT_EQ(chips.size(), 2);
  EXPECT_EQ(chips[0].toMap().value("text").toString(), "Thunderbolt");
  EXPECT_EQ(chips[0].toMap().value("tint").toString(), "accent");
  EXPECT_EQ(chips[1].toMap().value("text").toString(), QString::fromUtf8("5120×2880"));
  // Both samples must carry the same single button, so the check runs over each row.
  for (int row : {0, 1}) {
    const auto buttons = peers->data(peers->index(row), roles.key("buttons")).toList();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0].toMap().value("text").toString(), "Diesen Mac dort zeigen");
    EXPECT_TRUE(buttons[0].toMap().value("prominent").toBool());
  }
  EXPECT_EQ(model().nearby().value("badgeText").toString(), "Dieser Mac: MacBook Pro");
  EXPECT_EQ(model().arrangement().value("selected").toInt(), 0);
  EXPECT_EQ(model().footer().value("soundSelected").toInt(), 1);
}

}  // namespace
}  // namespace orv::ui
