// The views themselves: Main.qml loaded over the adapter, offscreen, and looked at item by
// item as a user would see them.

#include <gtest/gtest.h>

#include <QPointer>

#include "ViewFixture.h"

namespace orv::ui {
namespace {

using test::nearbyPeer;

// Passes the harness configuration on to the view fixture, so that a derived fixture can start the
// same views with other data.
class MainViewTest : public test::ViewFixture {
 protected:
  explicit MainViewTest(orv::test::AppHarness::Config config = {}) : ViewFixture(config) {}
};

TEST_F(MainViewTest, TheWindowAndAnEmptyNeighbourhood) {
  EXPECT_EQ(window()->title(), "Orvelline");
  EXPECT_EQ(window()->objectName(), "main");
  EXPECT_EQ(window()->size(), QSize(780, 600));
  EXPECT_EQ(window()->minimumSize(), QSize(720, 540));
  EXPECT_EQ(text(item("nearbyTitle")), "Macs in der Nähe");
  // With no peer delivered, the search notice takes the place of the grid; both items exist and
  // differ only in visibility.
  EXPECT_TRUE(item("searching")->isVisible());
  EXPECT_FALSE(item("peerGrid")->isVisible());
  EXPECT_TRUE(item("arrangementPicker")->isVisible());
  EXPECT_FALSE(item("messageBanner")->isVisible());
  EXPECT_FALSE(item("updateBanner")->isVisible());
  EXPECT_FALSE(item("autoReconnect")->isVisible());
  saveArtifact("main-window-searching.png");
}

TEST_F(MainViewTest, NetworkTextIsShownAsWrittenNeverAsMarkup) {
  auto peer = nearbyPeer("a", "<b>Büro</b> & Co");
  peer.modelName = "<i>Mac</i> &amp; more";
  peer.remoteStart = true;
  peer.panelWidth = 1920;  // narrower than this computer's: showing it here comes first
  deliver({peer});
  QQuickItem* card = item("peerCard0");
  ASSERT_TRUE(card);
  QQuickItem* name = item("name", card);
  EXPECT_EQ(text(name), "<b>Büro</b> & Co");
  // Comparing the text alone would not be enough: the property holds the same string whether or
  // not it is rendered as markup.
  EXPECT_EQ(name->property("textFormat").toInt(), 0 /* Text.PlainText */);
  EXPECT_EQ(text(item("modelLine", card)), "<i>Mac</i> &amp; more");
  // The button shows its text through its label; the button's own text, which could
  // turn "&" into a shortcut, stays empty.
  QQuickItem* pull = item("action0", card);
  // The label says "iMac" although the model name delivered above is different, so it does not
  // repeat text from the network.
  EXPECT_EQ(pull->property("label").toString(), "iMac hier zeigen");
  EXPECT_EQ(text(pull), "");
}

TEST_F(MainViewTest, TheMessageBannerWrapsAndItsCloseButtonRemovesIt) {
  std::string longText = "Keine Verbindung zu Büro möglich.";
  // Makes 41 sentences in all, too many for three lines at the window's width, so the banner has
  // to grow instead of cutting the text off.
  for (int i = 0; i < 40; ++i) longText += " Läuft Orvelline dort?";
  h_->message.set(longText);
  settle();
  QQuickItem* banner = item("messageBanner");
  ASSERT_TRUE(banner->isVisible());
  QQuickItem* message = item("message", banner);
  EXPECT_GT(message->property("lineCount").toInt(), 3);
  EXPECT_FALSE(message->property("truncated").toBool());
  click(item("closeMessage", banner));
  // The close button clears the message in the state, and the banner disappears as a result.
  EXPECT_EQ(h_->message.get(), std::nullopt);
  EXPECT_FALSE(banner->isVisible());
}

TEST_F(MainViewTest, SwitchingTheLanguageRebuildsThePageInTheNewLanguage) {
  // A QPointer becomes null when its object is destroyed, so it can be checked later without
  // touching a deleted item.
  QPointer<QQuickItem> germanTitle = item("nearbyTitle");
  EXPECT_EQ(text(item("visibilityLabel")), "Als Display sichtbar");
  h_.settings.language.set(model::AppLanguage::en);
  settle();
  // Objects released with deleteLater exist until this event is delivered. Sending it here makes
  // the check for the old title independent of when the event loop would get to it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(germanTitle.isNull()) << "the page was not built anew";
  EXPECT_EQ(text(item("nearbyTitle")), "Nearby Macs");
  EXPECT_EQ(text(item("visibilityLabel")), "Visible as display");
}

TEST_F(MainViewTest, ClicksReachTheSettingsAndTheState) {
  // The visibility switch and its label are one control.
  click(item("visibility"));
  EXPECT_FALSE(h_.settings.visibleAsDisplay.get());
  EXPECT_EQ(text(item("visibilityLabel")), "Unsichtbar");
  // Both pickers contain items called segment0 and segment1, so the search has to start inside the
  // right picker.
  click(item("segment0", item("soundPicker")));
  EXPECT_EQ(h_.settings.audioRoute.get(), model::AudioRoute::mac);
  click(item("segment1", item("arrangementChoices")));
  EXPECT_EQ(h_.settings.arrangement.get(), model::Arrangement::extended);

  // A displaying session swaps the controls: the keyboard picker appears, while the arrangement
  // picker and the nearby section are hidden.
  h_.beginDisplay("d", "Wohnzimmer");
  settle();
  ASSERT_TRUE(item("keyboardPicker")->isVisible());
  EXPECT_FALSE(item("arrangementPicker")->isVisible());
  EXPECT_FALSE(item("nearby")->isVisible());
  click(item("segment1", item("keyboardPicker")));
  // The second segment keeps the keyboard here, which the session records as forwarding switched
  // off.
  EXPECT_FALSE(h_->sessions.get().at(0).forwarding);
}

TEST_F(MainViewTest, TheUpdateBannerAndTheReconnectRowComeWithTheirState) {
  updater_->availableVersion.set("2.0");
  h_.settings.lastPeerName.set("Büro & Co");
  settle();
  QQuickItem* update = item("updateBanner");
  ASSERT_TRUE(update->isVisible());
  QQuickItem* row = item("autoReconnect");
  ASSERT_TRUE(row->isVisible());
  // Banners above the picker, the row below the nearby section.
  layOut();
  // y grows downwards, so the smaller value is the item higher up.
  EXPECT_LT(update->y(), item("arrangementPicker")->y());
  EXPECT_GT(row->y(), item("nearby")->y());
  // The whole row acts as the switch; one click turns reconnecting off.
  click(row);
  EXPECT_FALSE(h_.settings.autoReconnect.get());
}

TEST_F(MainViewTest, TheProgramsMenuOffersTheUpdateCheckOnlyWithAFeed) {
  click(item("appIcon"));
  // The search starts at the window's content item, and the entry can be found there only once the
  // click has opened the menu.
  auto* menu = test::findItem(window()->contentItem(), "checkForUpdates");
  ASSERT_TRUE(menu) << "the menu did not open";
  EXPECT_EQ(menu->property("label").toString(), "Nach Updates suchen …");
  // No feed address is installed with the tests.
  ASSERT_FALSE(app::Updater::configured());
  EXPECT_FALSE(menu->isEnabled());
  EXPECT_TRUE(test::findItem(window()->contentItem(), "quit")->isEnabled());
}

// Runs the same views on the harness's sample Macs, so these tests deliver no peers themselves.
class DemoViewTest : public MainViewTest {
 protected:
  DemoViewTest() : MainViewTest({.demo = true}) {}
};

TEST_F(DemoViewTest, TheSampleMacsInOrderWithTheirChipsAndOnePill) {
  QQuickItem* first = item("peerCard0");
  QQuickItem* second = item("peerCard1");
  ASSERT_TRUE(first && second);
  // The inch sign is the double prime U+2033, not a quotation mark; a plain quote here would not
  // compare equal.
  EXPECT_EQ(text(item("name", first)), QString::fromUtf8("iMac 27\u2033"));
  EXPECT_EQ(text(item("name", second)), QString::fromUtf8("iMac 24\u2033"));
  for (QQuickItem* card : {first, second}) {
    EXPECT_EQ(item("action0", card)->property("label").toString(), "Diesen Mac dort zeigen");
    // A second pill would be called action1; its absence shows that each card offers one direction
    // only.
    EXPECT_FALSE(exists("action1", card));
  }
  // Two cards fit beside each other only from 814 points of grid width on.
  EXPECT_EQ(first->y(), 0);
  // The window starts 780 wide, below the 814 the grid needs for two columns, so the second card
  // goes underneath. At 900 there is room, and both cards get the same y.
  EXPECT_GT(second->y(), first->y() + first->height());
  window()->resize(900, 600);
  settle();
  EXPECT_EQ(second->y(), first->y());
  saveArtifact("main-window-demo-offscreen.png");

  // A pressed pill is drawn at 75 %; the release is the click.
  QQuickItem* pill = item("action0", first);
  layOut();
  // Mouse events take window coordinates, so the centre of the pill is converted from its own
  // coordinates after layout.
  const QPoint centre = pill->mapToScene(QPointF(pill->width() / 2, pill->height() / 2)).toPoint();
  // Press and release are sent separately because the pressed look exists only between them.
  QTest::mousePress(window(), Qt::LeftButton, {}, centre);
  EXPECT_DOUBLE_EQ(pill->opacity(), 0.75);
  // Nothing may be sent on the press alone; the single entry after the release carries the ID of
  // the first card.
  EXPECT_TRUE(sent_.empty());
  QTest::mouseRelease(window(), Qt::LeftButton, {}, centre);
  EXPECT_DOUBLE_EQ(pill->opacity(), 1.0);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].id, "a");
}

TEST_F(DemoViewTest, TheCardBeingConnectedShowsTheSpinnerInsteadOfItsPill) {
  // "b" is the second sample Mac, shown in peerCard1. The first card is checked as well, since the
  // spinner must not appear on cards that are not connecting.
  h_->connectingPeerID.set("b");
  settle();
  // The pill is gone from the card rather than hidden, whereas the spinner is present on both
  // cards and only changes its visibility.
  EXPECT_FALSE(exists("action0", item("peerCard1")));
  EXPECT_TRUE(item("spinner", item("peerCard1"))->isVisible());
  EXPECT_TRUE(exists("action0", item("peerCard0")));
  EXPECT_FALSE(item("spinner", item("peerCard0"))->isVisible());
  // Clearing the ID is enough to bring the pill back; no new peer list is delivered.
  h_->connectingPeerID.set(std::nullopt);
  settle();
  EXPECT_TRUE(exists("action0", item("peerCard1")));
  EXPECT_FALSE(item("spinner", item("peerCard1"))->isVisible());
}

}  // namespace
}  // namespace orv::ui
