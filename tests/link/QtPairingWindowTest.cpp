/*
 * Drives the pairing window through a real Pairing that talks to a fake link, with a main queue
 * whose clock the tests advance by hand. open() builds link, pairing and window; showCode() then
 * delivers the initiator's nonce, which makes the code appear and starts the delay before Allow is
 * enabled. Clicks go through the window to the pairing, and the tests read the result from the
 * widgets, the messages sent on the link and the recorded outcomes. Binding and nonces are fixed,
 * so the code is the same on each run.
 */
#include "link/qt/QtPairingWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include <cstdlib>
#include <filesystem>

#include "link/FakeLink.h"
#include "link/Pairing.h"
#include "link/Trust.h"
#include "link/internal/PairingCode.h"
#include "platform/Facilities.h"
#include "platform/sim/CapturedSystemLog.h"
#include "services/Loc.h"
#include "services/Log.h"
#include "support/QtTestApplication.h"
#include "support/TestSupport.h"

namespace orv::link {
namespace {

namespace control = model::control;
using services::L;
using test::FakeLink;
using test::filledBinding;
using test::filledKey;

// Goes through L with the peer's name for the placeholder, so the expected hint follows the same
// localisation as the window's.
const char* const kWaitText = "Warte auf die Bestätigung auf %@ …";

QApplication& app() { return test::qtApplication<QApplication>(); }

// A missing label gives "(none)", so the comparison fails with a readable text instead of crashing
// on a null pointer.
std::string text(const QLabel* label) { return label ? label->text().toStdString() : "(none)"; }

model::DeviceInfo card(std::string id, std::string name) {
  model::DeviceInfo info;
  info.id = std::move(id);
  info.name = std::move(name);
  return info;
}

Pairing::Nonce filledNonce(std::uint8_t fill) {
  Pairing::Nonce n;
  n.fill(fill);
  return n;
}

// The order of the members matters: trust_ is built from temp_, and the pairing holds pointers to
// trust_ and main_, so these are declared before it and outlive it.
class QtPairingWindowTest : public testing::Test {
 protected:
  test::ScopedFacilities facilities_;  // puts the log back after the test
  void SetUp() override {
    // Qt needs the application object before the first widget is made.
    app();
    facilities_->systemLog = log_;
    services::Log::setFile(temp_ / "log" / "Orvelline.log");
  }
  void TearDown() override {
    // The window goes first, then the pairing is cancelled. Its callback writes to done_, so
    // whatever it queued has to run while the fixture still exists.
    window_.reset();
    if (pairing_) pairing_->cancel();
    (*main_).runPending();
    // No event loop runs here, so widgets handed to deleteLater would stay alive; this deletes
    // them now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The accepting side's pairing with `peer` and its window; the initiator's nonce comes
  // with show(), as the pairNonce message.
  void open(const model::DeviceInfo& peer, bool incoming = true, std::uint8_t acceptorNonce = 0x33) {
    // A test may call this more than once. Link, pairing and window are then replaced, while
    // trust_ and done_ keep what they hold.
    link_ = std::make_shared<FakeLink>(filledBinding(0x11), filledKey(1));
    pairing_ = Pairing::create(
        link_, peer, false, [this](bool ok) { done_.push_back(ok); },
        {.trust = &trust_, .queue = &*main_, .nonce = [=] { return filledNonce(acceptorNonce); }});
    window_ = QtPairingWindow::create(pairing_, incoming, &*main_);
  }
  // The leading-zero test computes its code from this same nonce, 32 bytes of 0x22; change both
  // together.
  void showCode() { pairing_->handle(control::PairNonce{base::Bytes(32, 0x22)}); }

  QWidget* panel() const { return window_->panel(); }
  // The panel as the user sees it, into the test run's artifacts.
  void saveArtifact(const char* file) const {
    // An unset or empty variable means "artifacts" below the working directory.
    const char* dir = std::getenv("ORV_ARTIFACTS");
    const std::filesystem::path artifacts = dir && *dir ? dir : "artifacts";
    std::filesystem::create_directories(artifacts);
    EXPECT_TRUE(panel()->grab().save(QString::fromStdString((artifacts / file).string())));
  }
  template <class T>
  T* part(const char* name) const {
    // Finds widgets by their object name and returns null if there is none, so the names set in
    // the window are part of what these tests rely on.
    return panel()->findChild<T*>(name);
  }
  QPushButton* allow() const { return part<QPushButton>("allow"); }
  QPushButton* deny() const { return part<QPushButton>("deny"); }

  test::ScopedMainQueue main_;
  test::TempDir temp_;
  std::shared_ptr<platform::sim::CapturedSystemLog> log_ =
      std::make_shared<platform::sim::CapturedSystemLog>();
  Trust trust_{temp_ / "trust"};
  std::shared_ptr<FakeLink> link_;
  std::shared_ptr<Pairing> pairing_;
  std::shared_ptr<QtPairingWindow> window_;
  std::vector<bool> done_;
};

TEST_F(QtPairingWindowTest, ConfirmIsPossibleOneSecondAfterTheCodeIsShown) {
  open(card("B-1", "Büro"));
  EXPECT_TRUE(panel()->isVisible());
  EXPECT_EQ(panel()->windowTitle(), "Orvelline");
  EXPECT_EQ(panel()->width(), 420);
  // Three en dashes hold the place until the code is known.
  EXPECT_EQ(text(part<QLabel>("code")), "\u2013 \u2013 \u2013");
  EXPECT_FALSE(allow()->isEnabled());
  EXPECT_TRUE(deny()->isEnabled());

  (*main_).advance(5);  // the delay counts from the code, not from the window
  showCode();
  ASSERT_TRUE(pairing_->code());
  // The code is shown in two groups: the first three digits, a space, then the rest.
  EXPECT_EQ(text(part<QLabel>("code")), pairing_->code()->substr(0, 3) + " " + pairing_->code()->substr(3));
  EXPECT_EQ(
      text(part<QLabel>("hint")),
      L("Vergleiche den Code auf beiden Macs. Nur wenn er gleich ist, bestätige auf beiden. Das ist nur beim "
        "ersten Mal nötig."));
  (*main_).advance(QtPairingWindow::kConfirmDelay - 0.01);
  EXPECT_FALSE(allow()->isEnabled());
  // Qt ignores click() on a disabled button, so this must not reach the pairing.
  allow()->click();
  EXPECT_FALSE(pairing_->confirmed());
  (*main_).advance(0.01);
  EXPECT_TRUE(allow()->isEnabled());

  saveArtifact("pairing-window.png");

  allow()->click();
  EXPECT_TRUE(pairing_->confirmed());
  // Exactly one confirmation goes out. Allow is disabled at once so that no second can follow,
  // while Deny still works during the wait for the peer.
  EXPECT_EQ(link_->sentOf<control::PairConfirm>().size(), 1u);
  EXPECT_FALSE(allow()->isEnabled());
  EXPECT_TRUE(deny()->isEnabled());
  EXPECT_EQ(text(part<QLabel>("hint")), L(kWaitText, "Büro"));

  // The peer confirms: the pairing ends and the panel hides itself.
  pairing_->handle(control::PairConfirm{});
  // The callback comes once, and only after both sides have confirmed; our own click alone did not
  // end the pairing.
  EXPECT_EQ(done_, std::vector<bool>{true});
  EXPECT_FALSE(panel()->isVisible());
}

TEST_F(QtPairingWindowTest, AFailureWithinTheSecondHidesThePanelAndEnablesNothing) {
  open(card("B-1", "Büro"));
  showCode();
  (*main_).advance(0.5);
  // Refuses halfway through the delay, while the step that enables Allow is still to come.
  deny()->click();
  EXPECT_EQ(done_, std::vector<bool>{false});
  EXPECT_FALSE(panel()->isVisible());
  (*main_).advance(1);
  // This is 1.5 seconds after the code, when the delay has run out; the finished pairing must keep
  // the button disabled.
  EXPECT_FALSE(allow()->isEnabled());
}

TEST_F(QtPairingWindowTest, ReturnAloneDoesNotConfirm) {
  open(card("B-1", "Büro"));
  showCode();
  (*main_).advance(QtPairingWindow::kConfirmDelay);
  ASSERT_TRUE(allow()->isEnabled());
  // A default or auto-default button in a dialog is triggered by Return, so neither property may
  // be set.
  EXPECT_FALSE(allow()->isDefault());
  EXPECT_FALSE(allow()->autoDefault());
  EXPECT_FALSE(deny()->autoDefault());
  // Return and the keypad's Enter go both to the button itself, as if it had the focus, and to the
  // panel around it. Allow is enabled by now, so only the key handling can prevent a confirmation.
  for (QWidget* target : {static_cast<QWidget*>(allow()), panel()}) {
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
      QApplication::sendEvent(target, &press);
      QApplication::sendEvent(target, &release);
    }
  }
  EXPECT_FALSE(pairing_->confirmed());
  EXPECT_TRUE(link_->sentOf<control::PairConfirm>().empty());
}

TEST_F(QtPairingWindowTest, TheWarningStandsBetweenHintAndButtonsOnlyWhenTheKeyChanged) {
  open(card("B-1", "Büro"));
  // With nothing stored for this id there is no warning label at all, not merely a hidden one.
  EXPECT_EQ(part<QLabel>("warning"), nullptr);
  EXPECT_FALSE(pairing_->keyChanged());

  trust_.add(filledKey(9), card("B-1", "Büro"));  // known, with another key than the link's
  open(card("B-1", "Büro"));
  ASSERT_TRUE(pairing_->keyChanged());
  auto* warning = part<QLabel>("warning");
  ASSERT_NE(warning, nullptr);
  EXPECT_EQ(text(warning),
            "\u26A0\uFE0E " +
                L("Achtung: Dieser Mac war schon gekoppelt, hat jetzt aber einen neuen Schlüssel. Das "
                  "ist nur normal, wenn Orvelline dort neu installiert wurde."));
  QLayout* stack = panel()->layout();
  // Positions count from the hint, so widgets added above it do not break the test: the warning is
  // at hint + 1 and the button row at hint + 2.
  const int hint = stack->indexOf(part<QLabel>("hint"));
  EXPECT_EQ(stack->indexOf(warning), hint + 1);
  EXPECT_EQ(stack->itemAt(hint + 2)->layout()->indexOf(allow()), 1);  // the row: deny, then allow
  EXPECT_EQ(stack->itemAt(hint + 2)->layout()->indexOf(deny()), 0);
  showCode();
  saveArtifact("pairing-window-key-changed.png");
}

TEST_F(QtPairingWindowTest, ThePeersNameIsPlainTextInTheTitleAndTheHint) {
  // Tags, an entity and a link: a label left on Qt's automatic text format would take this for
  // rich text and render it.
  const std::string name = "<b>Büro</b> &amp; <a href='x'>Link</a>";
  struct Case {
    bool incoming;
    std::string title;
  };
  for (const Case& c :
       {Case{true, L("%@ möchte sich verbinden", name)}, Case{false, L("Mit %@ koppeln", name)}}) {
    SCOPED_TRACE(c.incoming);
    open(card("B-1", name), c.incoming);
    for (auto* label : panel()->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(text(part<QLabel>("title")), c.title);
  }
  // The window from the last round, the one with incoming false, is still open here.
  showCode();
  (*main_).advance(QtPairingWindow::kConfirmDelay);
  allow()->click();
  EXPECT_EQ(text(part<QLabel>("hint")), L(kWaitText, name));
}

TEST_F(QtPairingWindowTest, ALeadingZeroOfTheCodeIsShown) {
  // The first acceptor nonce whose code begins with 0 (about one in ten do).
  std::uint8_t fill = 0;
  // Repeats the calculation with the binding from open() and the nonce from showCode(), varying
  // only the acceptor's byte. 255 is not tried; reaching it means that no nonce was found.
  for (; fill < 255; ++fill) {
    const auto digest =
        internal::pairingDigest(filledBinding(0x11), base::Bytes(32, 0x22), filledNonce(fill));
    if (internal::pairingCode(digest)[0] == '0') break;
  }
  ASSERT_LT(fill, 255);
  open(card("B-1", "Büro"), true, fill);
  showCode();
  ASSERT_TRUE(pairing_->code());
  const std::string& code = *pairing_->code();
  // A code handled as a number would lose this digit and show one too few.
  ASSERT_EQ(code[0], '0');
  EXPECT_EQ(text(part<QLabel>("code")), code.substr(0, 3) + " " + code.substr(3));
}

TEST_F(QtPairingWindowTest, CloseHidesThePanel) {
  open(card("B-1", "Büro"));
  window_->close();
  EXPECT_FALSE(panel()->isVisible());
  EXPECT_FALSE(pairing_->finished());  // closing the window is the owner's business, not a refusal
}

}  // namespace
}  // namespace orv::link
