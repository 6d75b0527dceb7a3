#pragma once
// The main window on the X server, in this process over the application state's harness,
// clicked and dragged by xdotool as a user does it. The Qt application of the test binary
// is made for the X server (xcb, the software scene graph) before anything else.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ui/qt/MainWindow.h"
#include "ui/qt/WindowFixture.h"

extern char** environ;

namespace orv::ui::test {

namespace fs = std::filesystem;

inline fs::path artifacts() {
  const char* dir = std::getenv("ORV_ARTIFACTS");
  fs::path path = dir && *dir ? dir : "artifacts";
  fs::create_directories(path);
  return path;
}

class X11WindowFixture : public WindowFixture {
 protected:
  explicit X11WindowFixture(bool demo = false) : WindowFixture(prepare(demo)) {}
  static orv::test::AppHarness::Config prepare(bool demo) {
    // The real X server, before the Qt application of the test binary is made.
    if (const char* d = std::getenv("DISPLAY"); d && *d) ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("QT_QUICK_BACKEND", "software", 1);
    return {.demo = demo};
  }

  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) GTEST_SKIP() << "no X server (DISPLAY is not set)";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    h_.start();
    window_ = std::make_unique<MainWindow>(model());
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_->window()));
    settle();
  }
  void TearDown() override { window_.reset(); }

  QQuickItem* item(const char* name, QQuickItem* within = nullptr) const {
    return findItem(within ? within : window_->window()->contentItem(), QString::fromUtf8(name));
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

  // Where an item's point (in its own coordinates) is on the screen, as it is drawn.
  QPoint onScreen(QQuickItem* target, QPointF point) {
    (void)window_->window()->grabWindow();
    return target->mapToGlobal(point).toPoint();
  }
  static std::vector<std::string> moveTo(QPoint p) {
    return {"xdotool", "mousemove", "--sync", std::to_string(p.x()), std::to_string(p.y())};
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

}  // namespace orv::ui::test
