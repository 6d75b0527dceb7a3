/*
 * Drives the pairing panel as a user would, with a real pairing behind it and a fake link in place
 * of the network. open() builds the link, the pairing and the panel in that order, and showCode()
 * then feeds in the peer's nonce, which makes the code appear. Time moves only through the test's
 * main queue, so the delay before confirming is checked to a hundredth of a second. Results are
 * read from three places: the items in the window, the messages recorded by the link, and done_,
 * which collects the pairing's outcome.
 */
#include "ui/qt/PairingPanel.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <filesystem>

#include "WindowFixture.h"
#include "link/FakeLink.h"
#include "link/Pairing.h"
#include "link/Trust.h"
#include "link/internal/PairingCode.h"
#include "platform/sim/CapturedSystemLog.h"
#include "services/Loc.h"
#include "services/Log.h"
#include "support/TestSupport.h"

namespace orv::ui {
namespace {

namespace control = model::control;
using orv::test::FakeLink;
using orv::test::filledBinding;
using orv::test::filledKey;
using services::L;

// The %@ is replaced by the peer's name through L(). Two tests compare against this text, one with
// a plain name and one with markup in it.
const char* const kWaitText = "Warte auf die Bestätigung auf %@ …";

// A nonce of one repeated byte makes the code reproducible, since the same inputs always give the
// same digest.
link::Pairing::Nonce filledNonce(std::uint8_t fill) {
  link::Pairing::Nonce n;
  n.fill(fill);
  return n;
}

// Members are destroyed in the reverse of their declaration, so the panel and the pairing go
// before the trust store and the main queue whose addresses the pairing was given. Keep them below
// those two when adding members.
class PairingPanelTest : public testing::Test {
 protected:
  void SetUp() override {
    // Qt needs its application object before the first window is created, and open() creates one.
    test::qtApplication();
    facilities_->systemLog = log_;
    services::Log::setFile(temp_ / "log" / "Orvelline.log");
  }
  void TearDown() override {
    // The panel goes first, so that it no longer reacts when the cancelled pairing reports its
    // end. The queue then runs what is pending, and the posted deleteLater() calls are carried out
    // by hand because no event loop runs here that would do it.
    panel_.reset();
    if (pairing_) pairing_->cancel();
    (*main_).runPending();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The accepting side's pairing with `peer` and its panel; the initiator's nonce comes
  // with showCode(), as the pairNonce message.
  void open(const model::DeviceInfo& peer, bool incoming = true, std::uint8_t acceptorNonce = 0x33) {
    // A test may call this twice. The earlier panel and its deferred deletions are finished first,
    // so no remains of the old window are there when the new one is built.
    panel_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    link_ = std::make_shared<FakeLink>(filledBinding(0x11), filledKey(1));
    // Each outcome is appended to done_, so a test sees both the result and how often it was
    // reported.
    pairing_ = link::Pairing::create(
        link_, peer, false, [this](bool ok) { done_.push_back(ok); },
        {.trust = &trust_, .queue = &*main_, .nonce = [=] { return filledNonce(acceptorNonce); }});
    panel_ = PairingPanel::create(pairing_, incoming, &*main_);
  }
  // These 32 bytes of 0x22 are the initiator's half of the code. The search for a leading zero
  // computes its digest with the same bytes, so both places must change together.
  void showCode() { pairing_->handle(control::PairNonce{base::Bytes(32, 0x22)}); }

  QQuickWindow* window() const { return panel_->window(); }
  QQuickItem* part(const char* name) const {
    return test::findItem(window()->contentItem(), QString::fromUtf8(name));
  }
  // The "(none)" tells an item that does not exist from one whose text is empty.
  QString text(const char* name) const {
    QQuickItem* item = part(name);
    return item ? item->property("text").toString() : "(none)";
  }
  bool allowEnabled() const { return part("allow")->isEnabled(); }
  // Clicks the middle of the item through the window, so a disabled or covered item reacts as it
  // would for a user. Calling a handler directly would skip that.
  void click(const char* name) {
    (void)window()->grabWindow();  // laid out as it is drawn
    QQuickItem* target = part(name);
    ASSERT_TRUE(target);
    QTest::mouseClick(window(), Qt::LeftButton, {},
                      target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
  }
  // The panel as the user sees it, into the test run's artifacts.
  void saveArtifact(const char* file) const {
    // An unset variable and an empty one are treated alike: both lead to "artifacts" below the
    // working directory.
    const char* dir = std::getenv("ORV_ARTIFACTS");
    const std::filesystem::path artifacts = dir && *dir ? dir : "artifacts";
    std::filesystem::create_directories(artifacts);
    EXPECT_TRUE(window()->grabWindow().save(QString::fromStdString((artifacts / file).string())));
  }

  orv::test::ScopedLanguage german_{model::AppLanguage::de};
  orv::test::ScopedFacilities facilities_;
  orv::test::ScopedMainQueue main_;
  orv::test::TempDir temp_;
  std::shared_ptr<platform::sim::CapturedSystemLog> log_ =
      std::make_shared<platform::sim::CapturedSystemLog>();
  link::Trust trust_{temp_ / "trust"};
  std::shared_ptr<FakeLink> link_;
  std::shared_ptr<link::Pairing> pairing_;
  std::shared_ptr<PairingPanel> panel_;
  std::vector<bool> done_;
};

TEST_F(PairingPanelTest, ConfirmIsPossibleOneSecondAfterTheCodeIsShown) {
  open(orv::test::card("B-1", "Büro"));
  EXPECT_TRUE(window()->isVisible());
  EXPECT_EQ(window()->title(), "Orvelline");
  EXPECT_EQ(window()->width(), 420);
  EXPECT_TRUE(window()->flags() & Qt::WindowStaysOnTopHint);
  // Three dashes hold the place of the code until the peer's nonce has arrived.
  EXPECT_EQ(text("code"), QString::fromUtf8("\u2013 \u2013 \u2013"));
  EXPECT_EQ(text("title"), QString::fromStdString(L("%@ möchte sich verbinden", "Büro")));
  EXPECT_FALSE(allowEnabled());
  EXPECT_TRUE(part("deny")->isEnabled());

  showCode();
  ASSERT_TRUE(pairing_->code());
  const std::string& code = *pairing_->code();
  // The code is shown in two groups split after the third character, so 123456 would read "123
  // 456".
  EXPECT_EQ(text("code").toStdString(), code.substr(0, 3) + " " + code.substr(3));
  (*main_).advance(PairingPanel::kConfirmDelay - 0.01);
  // One hundredth of a second before the delay ends the button must still be off; the next step of
  // 0.01 reaches the limit exactly.
  EXPECT_FALSE(allowEnabled());
  click("allow");  // too early: nothing
  EXPECT_FALSE(pairing_->confirmed());
  (*main_).advance(0.01);
  EXPECT_TRUE(allowEnabled());
  saveArtifact("pairing-window.png");

  click("allow");
  EXPECT_TRUE(pairing_->confirmed());
  EXPECT_EQ(link_->sentOf<control::PairConfirm>().size(), 1u);
  // Confirming works once, so the button goes off again, while refusing stays possible until the
  // peer has answered.
  EXPECT_FALSE(allowEnabled());
  EXPECT_TRUE(part("deny")->isEnabled());
  EXPECT_EQ(text("hint"), QString::fromStdString(L(kWaitText, "Büro")));

  // The peer confirms: the pairing ends and the panel hides itself.
  pairing_->handle(control::PairConfirm{});
  // Comparing the whole vector also proves that the outcome was reported exactly once.
  EXPECT_EQ(done_, std::vector<bool>{true});
  EXPECT_FALSE(window()->isVisible());
}

TEST_F(PairingPanelTest, AFailureWithinTheSecondHidesThePanelAndEnablesNothing) {
  open(orv::test::card("B-1", "Büro"));
  showCode();
  (*main_).advance(0.5);
  // Refusing needs no waiting time, so this click counts after half a second. The clock then runs
  // on to 1.5 seconds, past the moment when the confirm button would have been enabled.
  click("deny");
  EXPECT_EQ(done_, std::vector<bool>{false});
  EXPECT_FALSE(window()->isVisible());
  (*main_).advance(1);
  EXPECT_FALSE(allowEnabled());
}

TEST_F(PairingPanelTest, NoKeyConfirmsAndTheWindowManagerCannotCloseIt) {
  open(orv::test::card("B-1", "Büro"));
  showCode();
  (*main_).advance(PairingPanel::kConfirmDelay);
  // The button has to be active first; otherwise the keys below would do nothing merely because
  // the delay was still running.
  ASSERT_TRUE(allowEnabled());
  for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
    QTest::keyClick(window(), static_cast<Qt::Key>(key));
  EXPECT_FALSE(pairing_->confirmed());
  EXPECT_TRUE(link_->sentOf<control::PairConfirm>().empty());
  EXPECT_TRUE(window()->flags() & Qt::WindowDoesNotAcceptFocus);

  // A close request from outside must leave the window up and the pairing open. Only the panel's
  // own close(), used in the last test, hides it.
  window()->close();
  EXPECT_TRUE(window()->isVisible());
  EXPECT_FALSE(pairing_->finished());
}

TEST_F(PairingPanelTest, TheWarningStandsBetweenHintAndButtonsOnlyWhenTheKeyChanged) {
  open(orv::test::card("B-1", "Büro"));
  EXPECT_FALSE(part("warning")->isVisible());
  EXPECT_FALSE(pairing_->keyChanged());

  // Same id but another key: the link made by open() carries filledKey(1), the store now holds
  // filledKey(9) for "B-1". This must happen before open(), as the pairing is created there.
  trust_.add(filledKey(9), orv::test::card("B-1", "Büro"));  // known, with another key than the link's
  open(orv::test::card("B-1", "Büro"));
  ASSERT_TRUE(pairing_->keyChanged());
  QQuickItem* warning = part("warning");
  ASSERT_TRUE(warning->isVisible());
  EXPECT_EQ(warning->property("text").toString(),
            QString::fromUtf8("\u26A0\uFE0E ") +
                QString::fromStdString(
                    L("Achtung: Dieser Mac war schon gekoppelt, hat jetzt aber einen neuen "
                      "Schlüssel. Das ist nur normal, wenn Orvelline dort neu installiert wurde.")));
  showCode();
  (void)window()->grabWindow();
  // The positions are compared only after the window was drawn, because the layout has not placed
  // the items before.
  EXPECT_GT(warning->y(), part("hint")->y());
  EXPECT_GT(part("buttons")->y(), warning->y());
  // The row: refusing first, then confirming.
  EXPECT_LT(part("deny")->x(), part("allow")->x());
  saveArtifact("pairing-window-key-changed.png");
}

TEST_F(PairingPanelTest, ThePeersNameIsPlainTextInTheTitleAndTheHint) {
  // The name holds tags, an entity and a link, each of which would look different if an item
  // rendered rich text.
  const std::string name = "<b>Büro</b> &amp; <a href='x'>Link</a>";
  // The loop ends with the outgoing panel open, so the hint after it is checked on that one.
  for (bool incoming : {true, false}) {
    SCOPED_TRACE(incoming);
    open(orv::test::card("B-1", name), incoming);
    for (const char* part_ : {"title", "code", "hint", "warning"}) {
      EXPECT_EQ(part(part_)->property("textFormat").toInt(), 0 /* Text.PlainText */) << part_;
    }
    EXPECT_EQ(text("title"), QString::fromStdString(incoming ? L("%@ möchte sich verbinden", name)
                                                             : L("Mit %@ koppeln", name)));
  }
  showCode();
  (*main_).advance(PairingPanel::kConfirmDelay);
  click("allow");
  EXPECT_EQ(text("hint"), QString::fromStdString(L(kWaitText, name)));
}

TEST_F(PairingPanelTest, ALeadingZeroOfTheCodeIsShown) {
  // The first acceptor nonce whose code begins with 0 (about one in ten do).
  std::uint8_t fill = 0;
  // Computes the code for each fill byte with the binding and initiator nonce that open() and
  // showCode() use, until one begins with 0. The value 255 is not tried; it means that nothing was
  // found, which the assertion below turns into a failure.
  for (; fill < 255; ++fill) {
    const auto digest =
        link::internal::pairingDigest(filledBinding(0x11), base::Bytes(32, 0x22), filledNonce(fill));
    if (link::internal::pairingCode(digest)[0] == '0') break;
  }
  ASSERT_LT(fill, 255);
  open(orv::test::card("B-1", "Büro"), true, fill);
  showCode();
  ASSERT_TRUE(pairing_->code());
  const std::string& code = *pairing_->code();
  // Confirms that the pairing arrived at the same code as the search. A code kept as a number
  // would lose this digit and shift the grouping.
  ASSERT_EQ(code[0], '0');
  EXPECT_EQ(text("code").toStdString(), code.substr(0, 3) + " " + code.substr(3));
}

TEST_F(PairingPanelTest, CloseHidesThePanel) {
  open(orv::test::card("B-1", "Büro"));
  panel_->close();
  EXPECT_FALSE(window()->isVisible());
  EXPECT_FALSE(pairing_->finished());  // closing the window is the owner's business, not a refusal
}

}  // namespace
}  // namespace orv::ui
