// The main window on the X server, clicked by xdotool as a user clicks it: the first sample
// Mac's pill brings up the orange message, the banner's close button takes it away, and
// switching the language changes the texts of the running window.
//
// The window runs in this process over the application state's harness in the
// presentation mode. The pill's road to the other Mac is the application state's; here it
// ends as a dial to a sample Mac ends, with the message that no connection can be made.

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

#include "services/Loc.h"
#include "ui/qt/MainWindow.h"
#include "ui/qt/WindowFixture.h"

extern char** environ;

namespace orv::ui {
namespace {

namespace fs = std::filesystem;

fs::path artifacts() {
  const char* dir = std::getenv("ORV_ARTIFACTS");
  fs::path path = dir && *dir ? dir : "artifacts";
  fs::create_directories(path);
  return path;
}

class MainWindowX11Test : public test::WindowFixture {
 protected:
  MainWindowX11Test() : WindowFixture(prepare()) {}
  static orv::test::AppHarness::Config prepare() {
    // The real X server, before the Qt application of the test binary is made.
    if (const char* d = std::getenv("DISPLAY"); d && *d) ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("QT_QUICK_BACKEND", "software", 1);
    return {.demo = true};
  }

  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) GTEST_SKIP() << "no X server (DISPLAY is not set)";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    h_.start();
    // What the road to a sample Mac ends with: no connection can be made.
    onSend_ = [this](const link::DiscoveredPeer& peer) {
      h_->message.set(services::L(
          "Keine Verbindung zu %@ möglich%@. Läuft Orvelline dort in der neuesten Version? Unter macOS 15+ "
          "muss "
          "außerdem „Lokales Netzwerk“ für Orvelline erlaubt sein (Systemeinstellungen → Datenschutz & "
          "Sicherheit → Lokales Netzwerk).",
          peer.name, ""));
    };
    window_ = std::make_unique<MainWindow>(model());
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_->window()));
    settle();
  }
  void TearDown() override { window_.reset(); }

  QQuickItem* item(const char* name, QQuickItem* within = nullptr) const {
    return test::findItem(within ? within : window_->window()->contentItem(), QString::fromUtf8(name));
  }

  // Runs a command to its end while the window goes on handling its events.
  void runWhileServing(const std::vector<std::string>& command) {
    std::vector<char*> args;
    std::vector<std::string> copy = command;
    for (auto& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ), 0) << command[0];
    int status = 0;
    QDeadlineTimer deadline(15000);
    while (::waitpid(pid, &status, WNOHANG) == 0 && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      h_.run();
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command[0] << " failed";
    // The click's effects: the adapter's refresh, then the views.
    for (int i = 0; i < 5; ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      settle();
    }
  }

  // A real click of the X server's pointer at the centre of the item.
  void clickWithXdotool(QQuickItem* target) {
    ASSERT_TRUE(target);
    (void)window_->window()->grabWindow();  // laid out as it is drawn
    const QPoint centre = target->mapToGlobal(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    runWhileServing({"xdotool", "mousemove", "--sync", std::to_string(centre.x()), std::to_string(centre.y()),
                     "click", "1"});
  }

  void screenshot(const char* file) {
    EXPECT_TRUE(window_->window()->grabWindow().save(QString::fromStdString((artifacts() / file).string())));
  }

  std::unique_ptr<MainWindow> window_;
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
