// The session panels and the settings sheet in the main window, offscreen, over the
// application state's harness: what they show for the sessions that run, that a slider
// being dragged keeps its object while statistics arrive, and what the sheet's controls
// and lists do.

#include <gtest/gtest.h>

#include <QPointer>

#include <fstream>
#include <sstream>

#include "ViewFixture.h"
#include "model/Control.h"

namespace orv::ui {
namespace {

// Adds a receiver with send(), then reads its panel from the window and its effects from the
// application state. Both sides are checked because a panel could look right without its controls
// reaching the session.
class SessionViewTest : public test::ViewFixture {
 protected:
  // Brings up a running session with a wired link, a brightness of 0.7 and first statistics. The
  // last part of the link's address is 10 plus the number of sessions so far, 10 for the first and
  // 11 for the second, so no two share one. The link is entered before the session begins, and
  // settle() brings the window up to date before the caller looks at it.
  std::shared_ptr<orv::test::SimSendingSession> send(const std::string& id, const std::string& name) {
    h_.sessions.links[id] = test::wiredLink("192.168.1." + std::to_string(10 + h_->sessions.get().size()));
    auto s = h_.beginSource(id, name, 0.7F, 0.5F);
    s->stats(60, 20);
    settle();
    return s;
  }
  QList<QQuickItem*> panels() const { return items("sessionPanel", nullptr); }
  // The levels keep the order in which they were sent, so back() is the one the receiver heard
  // last.
  std::vector<float> brightnessSent(orv::test::SimSendingSession& s) const {
    std::vector<float> out;
    for (const auto& m : orv::test::controlsOf<model::control::SetBrightness>(s.sent)) out.push_back(m.level);
    return out;
  }
};

TEST_F(SessionViewTest, TwoReceiversHaveTwoPanelsAndTheSecondCarriesTheSound) {
  send("b", "Büro");
  send("c", "Atelier");
  // The sound is given to the second receiver on purpose: a window that simply marked the first
  // panel would fail below.
  h_->makeAudioDisplay("c");
  settle();
  const auto shown = panels();
  ASSERT_EQ(shown.size(), 2);
  layOut();
  // Both corners are mapped to the scene, since an item's own y counts from its parent and would
  // not be comparable in general.
  EXPECT_LT(shown[0]->mapToScene(QPointF(0, 0)).y(), shown[1]->mapToScene(QPointF(0, 0)).y());
  for (QQuickItem* panel : shown) {
    EXPECT_EQ(text(item("endTitleMine", panel)), "SENDET");
    EXPECT_EQ(text(item("endTitlePeer", panel)), "ZEIGT AN");
    EXPECT_TRUE(item("remoteCard", panel)->isVisible());
    EXPECT_TRUE(item("keyboardRow", panel)->isVisible());
    EXPECT_EQ(text(item("chip0", panel)), "Ethernet · 1 Gbit/s");
    EXPECT_EQ(text(item("chip2", panel)), "60 fps");
  }
  EXPECT_EQ(text(item("endNamePeer", shown[0])), "Büro");
  EXPECT_EQ(text(item("endNamePeer", shown[1])), "Atelier");
  // This is the 0.7 passed to beginSource() in send(), shown as a whole percentage.
  EXPECT_EQ(items("percent", shown[0]).value(0)->property("text").toString(), "70 %");
  // The first offers to take the sound; the second has it.
  EXPECT_TRUE(exists("soundHere", shown[0]));
  EXPECT_FALSE(exists("soundHere", shown[1]));
  EXPECT_EQ(text(item("chip5", shown[1])), "Ton");
  saveArtifact("session-panels-two-receivers-offscreen.png");

  // Taking the sound moves it: the first session gains it and the second loses it in the same
  // step, so there are never two at once here.
  click(item("soundHere", shown[0]));
  EXPECT_TRUE(h_->sessions.get().at(0).audio);
  EXPECT_FALSE(h_->sessions.get().at(1).audio);
  // The forwarding choice of the first panel: the other computer's keyboard off.
  click(item("segment1", item("forwardingPicker", shown[0])));
  // The picker acts on the session of its own panel; the second session still forwards.
  EXPECT_FALSE(h_->sessions.get().at(0).forwarding);
  EXPECT_TRUE(h_->sessions.get().at(1).forwarding);
}

TEST_F(SessionViewTest, ShowingAnotherComputerIsOnePanelWithTheKeyboardInTheFooter) {
  h_.sessions.links["d"] = test::wiredLink("192.168.1.9");
  // Here this computer is the one that displays, so the titles swap sides compared with the test
  // above, and the controls for a receiver are hidden instead of being left without effect.
  auto d = h_.beginDisplay("d", "Wohnzimmer");
  d->statsTick(30);
  settle();
  ASSERT_EQ(panels().size(), 1);
  QQuickItem* panel = panels().first();
  EXPECT_EQ(text(item("endTitleMine", panel)), "ZEIGT AN");
  EXPECT_FALSE(item("keyboardRow", panel)->isVisible());
  EXPECT_FALSE(item("remoteCard", panel)->isVisible());
  EXPECT_TRUE(item("shortcutNote", panel)->isVisible());
  EXPECT_FALSE(item("arrangementPicker")->isVisible());
  // The keyboard choice has moved out of the panel into the footer, so it is looked up without the
  // panel as parent.
  EXPECT_TRUE(item("keyboardPicker")->isVisible());
  // Ending the session must remove it from the state and its panel from the window, not just one
  // of the two.
  click(item("disconnectButton", panel));
  EXPECT_TRUE(h_->sessions.get().empty());
  EXPECT_TRUE(panels().isEmpty());
}

TEST_F(SessionViewTest, ADraggedSliderKeepsItsObjectWhileStatisticsArrive) {
  auto s = send("b", "Büro");
  // A QPointer becomes null when its object is deleted. If the slider were built anew, the lookup
  // in the loop would find the new object while this pointer holds null, and the comparison fails
  // instead of touching freed memory.
  QPointer<QQuickItem> slider = item("brightnessSlider");
  ASSERT_TRUE(slider);
  layOut();
  const double y = slider->height() / 2;
  // Turns a fraction of the slider's width into a point in the window. The position is mapped
  // afresh on every call, so it stays right if the layout shifts during the drag.
  auto at = [&](double fraction) {
    return slider->mapToScene(QPointF(slider->width() * fraction, y)).toPoint();
  };
  const double start = slider->property("visualPosition").toDouble();
  QTest::mousePress(window(), Qt::LeftButton, {}, at(start));
  // Six steps of 0.08 move the handle 0.48 to the left in total, from 0.70 to about 0.22. New
  // statistics arrive at each step with different numbers, 56 fps up to 61, so the panel really
  // has something to update while the button is held.
  for (int step = 1; step <= 6; ++step) {
    QTest::mouseMove(window(), at(start - 0.08 * step));
    s->stats(55 + step, 20 + step);
    h_.advance(0.01);
    layOut();
    ASSERT_EQ(item("brightnessSlider"), slider.data()) << "the slider was built anew at step " << step;
  }
  QTest::mouseRelease(window(), Qt::LeftButton, {}, at(start - 0.48));
  settle();
  const double dropped = slider->property("value").toDouble();
  // The expected value is 0.70 less 0.48. The tolerance is needed because the mouse positions are
  // rounded to whole pixels.
  EXPECT_NEAR(dropped, 0.22, 0.05);
  EXPECT_FLOAT_EQ(h_->sessions.get().at(0).remoteBrightness, static_cast<float>(dropped));
  // The receiver hears the level once it stood still.
  h_.advance(app::AppState::kLevelDebounceSeconds);
  // Waiting for the debounce time lets the final level go out. Only the last message is compared,
  // so the test does not fix how many went before it.
  ASSERT_FALSE(brightnessSent(*s).empty());
  EXPECT_FLOAT_EQ(brightnessSent(*s).back(), static_cast<float>(dropped));
  // More statistics leave it where it was dropped.
  s->stats(61, 18);
  settle();
  EXPECT_EQ(item("brightnessSlider"), slider.data());
  // Compared with the value read after the drop rather than with 0.22, so that even a small jump
  // caused by the later statistics is noticed.
  EXPECT_DOUBLE_EQ(slider->property("value").toDouble(), dropped);
}

// Opens the settings sheet over the main window and compares its rows with the settings, the trust
// store and the simulated system behind them. Items are looked up again after a change where the
// list may have been rebuilt, since an old pointer could then refer to a deleted row.
class SettingsSheetTest : public test::ViewFixture {
 protected:
  // The key is the id's first character repeated 32 times, so "A" gives 32 bytes of 65. Ids in one
  // test must therefore begin with different characters, or two computers would share a key.
  void pair(const std::string& id, const std::string& name) {
    h_.trust.add(base::Bytes(32, static_cast<std::uint8_t>(id[0])), orv::test::card(id, name));
    settle();
  }
  void open() {
    // The sheet is opened by its button, so each test also covers the way a user gets there.
    clickShown(item("settingsButton"));
    ASSERT_TRUE(exists("settingsView"));
  }
  // Reads the stored file itself, to show that a removal reached the disk and not only the list in
  // memory. A file that cannot be opened gives an empty string, so a check that something is
  // absent needs one beside it for something present.
  std::string trustedFile() const {
    std::ifstream in(h_.trust.directory() / "trusted.json");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Returns null when the sheet is gone, which one test relies on to see that it was really
  // deleted.
  QQuickItem* sheet() const { return test::findItem(window()->contentItem(), "settingsView"); }
};

TEST_F(SettingsSheetTest, ForgettingAPairedComputerAsksFirst) {
  pair("A", "Atelier");
  pair("B", "Büro");
  open();
  QQuickItem* first = item("pairedMac0", sheet());
  ASSERT_TRUE(first);
  EXPECT_EQ(text(item("name", first)), "Atelier");
  clickShown(item("forget", first));
  ASSERT_TRUE(exists("forgetQuestion"));
  EXPECT_TRUE(item("forgetQuestion")->isVisible());
  // The question alone changes nothing; both entries must still be stored while it is open, and
  // also after it was cancelled.
  EXPECT_EQ(h_.trust.peers().size(), 2u) << "removed before the answer";
  clickShown(item("cancelForget"));
  EXPECT_EQ(h_.trust.peers().size(), 2u);

  // The row is fetched again instead of using the earlier pointer, which is only known to be good
  // up to the first question.
  clickShown(item("forget", item("pairedMac0", sheet())));
  clickShown(item("confirmForget"));
  ASSERT_EQ(h_.trust.peers().size(), 1u);
  EXPECT_EQ(h_.trust.peers()[0].id, "B");
  // The quotation marks are part of the search, so the id "A" is not confused with the first
  // letter of the name "Atelier".
  EXPECT_EQ(trustedFile().find("\"A\""), std::string::npos);
  EXPECT_NE(trustedFile().find("\"B\""), std::string::npos);
  // Row numbers close up after a removal: the former second row is now pairedMac0 and there is no
  // pairedMac1.
  EXPECT_EQ(text(item("name", item("pairedMac0", sheet()))), "Büro");
  EXPECT_FALSE(exists("pairedMac1", sheet()));

  clickShown(item("forget", item("pairedMac0", sheet())));
  clickShown(item("confirmForget"));
  EXPECT_TRUE(h_.trust.peers().empty());
  // With the last entry gone, the note for an empty list takes its place.
  EXPECT_TRUE(item("noPairedMac", sheet())->isVisible());
  EXPECT_EQ(text(item("noPairedMac", sheet())), "Noch kein Mac gekoppelt.");
}

TEST_F(SettingsSheetTest, ThePairedListFollowsTheStoreOnlyWhileTheSheetIsOpen) {
  open();
  EXPECT_TRUE(item("noPairedMac", sheet())->isVisible());
  // A pairing completed while the sheet is open shows without reopening.
  pair("C", "Küche");
  EXPECT_EQ(text(item("name", item("pairedMac0", sheet()))), "Küche");
  EXPECT_FALSE(item("noPairedMac", sheet())->isVisible());

  clickShown(item("settingsDone"));
  // The sheet is removed through a deferred deletion, which the test carries out itself. Before
  // this the sheet could still be found and its callback could still be installed.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(sheet());
  EXPECT_FALSE(h_.trust.onChange) << "the closed sheet's callback is still installed";
  // A change after the sheet went reaches nothing of it (AddressSanitizer watches).
  pair("D", "Diele");
  // The store changes twice with no sheet open, once by adding D and once by removing C. One entry
  // is left, and the sheet opened afterwards must show exactly that one.
  h_.trust.remove("C");
  settle();
  EXPECT_EQ(h_.trust.peers().size(), 1u);
  open();
  EXPECT_EQ(text(item("name", item("pairedMac0", sheet()))), "Diele");
}

TEST_F(SettingsSheetTest, ControlsWriteTheSettingsAndTheSheetFollowsThem) {
  // Full colour is chosen while low latency is on, a pair of settings that the sheet allows. The
  // test then takes the first away to see what becomes of the second.
  h_.settings.lowLatency.set(true);
  h_.settings.colorMode.set(model::ColorMode::full);
  open();
  QQuickItem* colour = item("setting_colorMode", sheet());
  ASSERT_TRUE(colour);
  EXPECT_TRUE(item("choice2", colour)->isEnabled());
  clickShown(item("switch", item("setting_lowLatency", sheet())));
  EXPECT_FALSE(h_.settings.lowLatency.get());
  // Switching low latency off also changes the colour mode, because full is only offered together
  // with it. The stored value falls back to smooth and the third choice is disabled.
  EXPECT_EQ(h_.settings.colorMode.get(), model::ColorMode::smooth);
  EXPECT_FALSE(item("choice2", item("setting_colorMode", sheet()))->isEnabled());

  // The switches of things to come show their value and cannot be turned.
  clickShown(item("switch", item("setting_lendCamera", sheet())));
  EXPECT_FALSE(h_.settings.lendCamera.get());

  // This change comes from the settings and not from a control in the sheet, and the open sheet
  // must still follow it.
  h_.settings.language.set(model::AppLanguage::en);
  settle();
  EXPECT_EQ(text(item("settingsTitle", sheet())), "Settings");
  EXPECT_EQ(item("settingsDone", sheet())->property("label").toString(), "Done");
}

TEST_F(SettingsSheetTest, TheLoginSwitchShowsWhatTheSystemDid) {
  open();
  QQuickItem* login = item("switch", item("setting_loginItem", sheet()));
  ASSERT_TRUE(login);
  clickShown(login);
  EXPECT_TRUE(h_.sim.autostart->enabled());
  // The switch is compared with the simulated system first and then with its own display, so it
  // can't pass by flipping only its picture.
  EXPECT_TRUE(login->property("on").toBool());
  clickShown(login);
  EXPECT_FALSE(login->property("on").toBool());
  // A registration the system refuses springs back.
  h_.sim.autostart->setFailure("refused");
  clickShown(login);
  // After the refusal neither side is on: the system did not register the program, and the switch
  // returned to that state instead of keeping the position the click asked for.
  EXPECT_FALSE(h_.sim.autostart->enabled());
  EXPECT_FALSE(login->property("on").toBool());
}

TEST_F(SettingsSheetTest, ThePermissionsAreReadAgainEveryTwoSeconds) {
  h_.sim.permissions->setBasis("", "");
  open();
  QQuickItem* list = item("permissionsList", sheet());
  ASSERT_TRUE(list);
  EXPECT_FALSE(item("allow", item("permission1", list))->isVisible());
  // The permission is withdrawn behind the sheet's back, with no signal to it. At 1.9 seconds the
  // row must still be old; the further 0.1 completes the two seconds, after which the next reading
  // shows the button.
  h_.sim.permissions->setAccessibility(false);
  h_.advance(1.9);
  settle();
  EXPECT_FALSE(item("allow", item("permission1", list))->isVisible());
  h_.advance(0.1);
  settle();
  QQuickItem* allow = item("allow", item("permission1", list));
  ASSERT_TRUE(allow->isVisible());
  (void)h_.sim.permissions->trace.take();
  clickShown(allow);
  // The trace was emptied just before the click, so these two entries come from the click alone.
  // Their order counts as well: the request is made first, then the system's settings page is
  // opened.
  EXPECT_EQ(h_.sim.permissions->trace.take(),
            (std::vector<std::string>{"request accessibility", "open Privacy_Accessibility"}));
  h_.sim.permissions->setAccessibility(true);
  // One more full interval, now in the other direction: the granted permission makes the button
  // disappear again.
  h_.advance(2);
  settle();
  EXPECT_FALSE(item("allow", item("permission1", list))->isVisible());
}

}  // namespace
}  // namespace orv::ui
