// The main window on the X server, clicked by xdotool as a user clicks it: the first sample
// Mac's pill brings up the orange message, the banner's close button takes it away, and
// switching the language changes the texts of the running window.
//
// The window runs in this process over the application state's harness in the
// presentation mode. The pill's road to the other Mac is the application state's; here it
// ends as a dial to a sample Mac ends, with the message that no connection can be made.

#include <gtest/gtest.h>

#include "X11WindowFixture.h"
#include "services/Loc.h"

namespace orv::ui {
namespace {

class MainWindowX11Test : public test::X11WindowFixture {
 protected:
  MainWindowX11Test() : X11WindowFixture(true) {}
  void SetUp() override {
    X11WindowFixture::SetUp();
    // What the road to a sample Mac ends with: no connection can be made.
    onSend_ = [this](const link::DiscoveredPeer& peer) {
      h_->message.set(services::L(
          "Keine Verbindung zu %@ möglich%@. Läuft Orvelline dort in der neuesten Version? Unter macOS 15+ "
          "muss "
          "außerdem „Lokales Netzwerk“ für Orvelline erlaubt sein (Systemeinstellungen → Datenschutz & "
          "Sicherheit → Lokales Netzwerk).",
          peer.name, ""));
    };
  }
};

TEST_F(MainWindowX11Test, ThePillShowsTheMessageItsCloseButtonRemovesItAndTheLanguageSwitches) {
  QQuickItem* banner = item("messageBanner");
  ASSERT_TRUE(banner);
  EXPECT_FALSE(banner->isVisible());

  clickWithXdotool(item("action0", item("peerCard0")));
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].id, "a");
  ASSERT_TRUE(banner->isVisible());
  EXPECT_EQ(item("message", banner)->property("text").toString().left(30),
            QString::fromUtf8("Keine Verbindung zu iMac 27\u2033 m"));
  screenshot("main-window-message.png");

  clickWithXdotool(item("closeMessage", banner));
  EXPECT_EQ(h_->message.get(), std::nullopt);
  EXPECT_FALSE(banner->isVisible());

  h_.settings.language.set(services::AppLanguage::en);
  settle();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(item("nearbyTitle")->property("text").toString(), "Nearby Macs");
  EXPECT_EQ(item("action0", item("peerCard0"))->property("label").toString(), "Show this Mac there");
  EXPECT_EQ(item("visibilityLabel")->property("text").toString(), "Visible as display");
  screenshot("main-window-english.png");
}

}  // namespace
}  // namespace orv::ui
