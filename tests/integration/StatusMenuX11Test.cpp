// The tray item on an X server of its own with a tray host (trayer), as a user meets it:
// without a tray the log says so and the item docks once a tray appears; the symbol is on
// the panel (screenshots in artifacts/) and changes with the sessions; switching
// showMenuBarIcon off takes it away and on brings it back; a left click opens the menu,
// built again from the state each time.
//
// The item runs in this process over the application state's harness; the X server and
// the tray are this test's own, so that no other test's windows dock into its tray.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "ProgramRun.h"
#include "app/Updater.h"
#include "base/Files.h"
#include "media/Png.h"
#include "support/OwnXServer.h"
#include "support/app/AppHarness.h"
#include "ui/qt/StatusMenu.h"

// Last: Xlib's macros (None, Bool, Status) clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace orv::ui {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path artifacts() {
  const char* dir = std::getenv("ORV_ARTIFACTS");
  fs::path path = dir && *dir ? dir : "artifacts";
  fs::create_directories(path);
  return path;
}

// Where this process's tray window sits on the screen.
struct Docked {
  Window id = 0;
  int x = 0, y = 0, width = 0, height = 0;
};

class StatusMenuX11Test : public testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v Xvfb >/dev/null && command -v trayer >/dev/null") != 0)
      GTEST_SKIP() << "Xvfb or trayer is missing (scripts/setup installs them)";
    // An X server of our own, on a free display.
    xvfb_ = std::make_unique<orv::test::OwnXServer>("1024x600x24");
    ASSERT_TRUE(xvfb_->ok()) << "Xvfb did not start";
    display_ = xvfb_->name();
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    x_ = XOpenDisplay(display_.c_str());
    ASSERT_NE(x_, nullptr);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    static int argc = 1;
    static char name[] = "orvelline-tests";
    static char* argv[] = {name, nullptr};
    qt_ = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    h_ = std::make_unique<orv::test::AppHarness>();
    h_->start();
  }

  void TearDown() override {
    menu_.reset();
    h_.reset();
    qt_.reset();
    if (x_ != nullptr) XCloseDisplay(x_);
    tray_.reset();
    xvfb_.reset();
  }

  void startTray() {
    // A white panel at the top right, as wide as a few icons.
    tray_ = std::make_unique<orv::test::LaunchedProgram>(
        std::vector<std::string>{"/usr/bin/trayer", "--edge", "top", "--align", "right", "--widthtype",
                                 "pixel", "--width", "160", "--heighttype", "pixel", "--height", "32",
                                 "--tint", "0xffffff", "--transparent", "true", "--alpha", "0"},
        std::map<std::string, std::optional<std::string>>{{"DISPLAY", display_}}, trayDir_.path());
    const Atom selection =
        XInternAtom(x_, ("_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x_))).c_str(), 0);
    ASSERT_TRUE(pumpUntil([&] { return XGetSelectionOwner(x_, selection) != 0; }, 10)) << tray_->err();
  }

  void startMenu() {
    StatusMenuHandlers handlers;
    handlers.openWindow = [this] { ++windowsOpened_; };
    menu_ = std::make_unique<StatusMenu>(*h_->app, h_->settings, *updater_, std::move(handlers));
    menu_->start();
  }

  // Runs the harness's queue and Qt's events until `done` holds, at most `seconds`.
  template <class Done>
  bool pumpUntil(Done done, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
      h_->run();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      XSync(x_, 0);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }

  // Our tray window: a mapped window of this process below the tray's panel.
  std::optional<Docked> docked() {
    const Atom pidAtom = XInternAtom(x_, "_NET_WM_PID", 0);
    std::optional<Docked> found;
    std::function<void(Window, bool)> walk = [&](Window w, bool insidePanel) {
      Window root = 0, parent = 0, *children = nullptr;
      unsigned n = 0;
      if (XQueryTree(x_, w, &root, &parent, &children, &n) == 0) return;
      for (unsigned i = 0; i < n && !found; ++i) {
        const Window c = children[i];
        if (insidePanel && windowPid(c, pidAtom) == ::getpid()) {
          XWindowAttributes a;
          if (XGetWindowAttributes(x_, c, &a) != 0 && a.map_state == IsViewable) {
            Window ignored = 0;
            int x = 0, y = 0;
            XTranslateCoordinates(x_, c, DefaultRootWindow(x_), 0, 0, &x, &y, &ignored);
            found = Docked{c, x, y, a.width, a.height};
          }
        }
        walk(c, insidePanel || isPanel(c));
      }
      if (children != nullptr) XFree(children);
    };
    walk(DefaultRootWindow(x_), false);
    return found;
  }

  // The dark pixels (the glyph on the white panel) of the docked item, its picture saved.
  int darkPixels(const Docked& d, const std::string& file) {
    const fs::path path = artifacts() / file;
    std::ostringstream command;
    command << "import -display " << display_ << " -window root -crop " << d.width << "x" << d.height << "+"
            << d.x << "+" << d.y << " png:" << path.string() << " 2>/dev/null";
    if (std::system(command.str().c_str()) != 0) return -1;
    auto bytes = base::readFile(path, 1 << 20);
    if (!bytes) return -1;
    auto image = media::decodePng(*bytes, 512, 512);
    if (!image) return -1;
    int dark = 0;
    for (std::size_t i = 0; i + 3 < image->pixels.size(); i += 4) {
      if (image->pixels[i] < 90 && image->pixels[i + 1] < 90 && image->pixels[i + 2] < 90) ++dark;
    }
    return dark;
  }

  // Every pixel of the docked item.
  std::vector<std::uint8_t> picture(const Docked& d, const std::string& file) {
    darkPixels(d, file);
    auto bytes = base::readFile(artifacts() / file, 1 << 20);
    if (!bytes) return {};
    auto image = media::decodePng(*bytes, 512, 512);
    return image ? image->pixels : std::vector<std::uint8_t>{};
  }

  bool menuShown() const {
    QMenu* m = menu_->menu();
    return m != nullptr && m->isVisible();
  }
  QList<QAction*> menuActions() const {
    QMenu* m = menu_->menu();
    return m != nullptr ? m->actions() : QList<QAction*>{};
  }
  std::vector<std::string> menuTitles() const {
    std::vector<std::string> titles;
    for (QAction* a : menuActions()) titles.push_back(a->isSeparator() ? "---" : a->text().toStdString());
    return titles;
  }

  bool isPanel(Window w) const {
    char* name = nullptr;
    if (XFetchName(x_, w, &name) == 0 || name == nullptr) return false;
    const bool panel = std::string(name) == "panel";
    XFree(name);
    return panel;
  }

  long windowPid(Window w, Atom pidAtom) const {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(x_, w, pidAtom, 0, 1, 0, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            0 &&
        data != nullptr) {
      if (count == 1 && format == 32) pid = *reinterpret_cast<long*>(data);
      XFree(data);
    }
    return pid;
  }

  orv::test::ScopedLanguage german_{model::AppLanguage::de};
  std::unique_ptr<orv::test::OwnXServer> xvfb_;
  orv::test::TempDir trayDir_;
  std::unique_ptr<orv::test::LaunchedProgram> tray_;
  std::string display_;
  Display* x_ = nullptr;
  std::unique_ptr<QApplication> qt_;
  std::unique_ptr<orv::test::AppHarness> h_;
  std::shared_ptr<app::Updater> updater_ = std::make_shared<app::Updater>(nullptr);
  std::unique_ptr<StatusMenu> menu_;
  int windowsOpened_ = 0;
};

TEST_F(StatusMenuX11Test, TheItemDocksInTheTrayAndTheSettingTakesItAwayAndBringsItBack) {
  // No tray yet: the log says so, and the item waits.
  startMenu();
  ASSERT_TRUE(pumpUntil([&] { return menu_->item() != nullptr; }, 5));
  bool told = false;
  for (const auto& line : h_->logged()) told = told || line.find("keinen Infobereich") != std::string::npos;
  EXPECT_TRUE(told);

  startTray();
  auto icon = [&] { return docked(); };
  ASSERT_TRUE(pumpUntil([&] { return icon().has_value(); }, 10))
      << "the item did not dock once the tray came";
  auto d = *icon();
  EXPECT_GE(d.width, 16);
  EXPECT_TRUE(pumpUntil([&] { return darkPixels(d, "tray-idle.png") > 20; }, 5))
      << "no symbol on the panel: see artifacts/tray-idle.png";
  const auto idle = picture(d, "tray-idle.png");
  EXPECT_EQ(menu_->item()->toolTip().toStdString(), "Orvelline");

  // A session changes the symbol and the tooltip.
  h_->beginSource("b", "Büro");
  ASSERT_TRUE(pumpUntil([&] { return menu_->icon().symbol == kConnectedSymbol; }, 5));
  ASSERT_TRUE(pumpUntil([&] { return picture(d, "tray-connected.png") != idle; }, 5))
      << "the panel still shows the idle symbol: see artifacts/tray-connected.png";
  EXPECT_EQ(menu_->item()->toolTip().toStdString(), "Orvelline – verbunden mit Büro");

  h_->settings.showMenuBarIcon.set(false);
  EXPECT_TRUE(pumpUntil([&] { return menu_->item() == nullptr && !icon(); }, 10)) << "still in the tray";

  h_->settings.showMenuBarIcon.set(true);
  ASSERT_TRUE(pumpUntil([&] { return icon().has_value(); }, 10)) << "not back in the tray";
  d = *icon();
  EXPECT_TRUE(pumpUntil([&] { return darkPixels(d, "tray-again.png") > 20; }, 5))
      << "see artifacts/tray-again.png";
  // Back with the icon of the sessions now.
  EXPECT_EQ(menu_->icon().symbol, kConnectedSymbol);
  EXPECT_EQ(menu_->item()->toolTip().toStdString(), "Orvelline – verbunden mit Büro");
}

TEST_F(StatusMenuX11Test, ALeftClickOpensTheMenuBuiltFromTheStateOfThatMoment) {
  startTray();
  startMenu();
  ASSERT_TRUE(pumpUntil([&] { return docked().has_value(); }, 10));
  const auto d = *docked();
  auto click = [&] {
    std::ostringstream command;
    command << "DISPLAY=" << display_ << " xdotool mousemove " << d.x + d.width / 2 << " "
            << d.y + d.height / 2 << " click 1";
    ASSERT_EQ(std::system(command.str().c_str()), 0);
  };

  click();
  ASSERT_TRUE(pumpUntil([&] { return menuShown(); }, 5)) << "the left click opened no menu";
  EXPECT_EQ(menuTitles(),
            (std::vector<std::string>{"Kein anderer Mac gefunden", "---", "Orvelline öffnen", "Beenden"}));
  if (QMenu* m = menu_->menu()) m->hide();

  link::DiscoveredPeer atelier;
  atelier.id = "p";
  atelier.name = "Atelier & Werkstatt";
  atelier.displayAvailable = true;
  h_->discovery->deliverPeers({atelier});
  h_->run();
  click();
  ASSERT_TRUE(pumpUntil([&] { return menuShown(); }, 5));
  // The ampersand stands as it is.
  EXPECT_EQ(menuTitles(), (std::vector<std::string>{"Diesen Mac auf Atelier && Werkstatt zeigen", "---",
                                                    "Orvelline öffnen", "Beenden"}));
  // The open menu, for a look (artifacts/tray-menu.png).
  pumpUntil([] { return false; }, 0.3);
  const std::string shot = "import -display " + display_ +
                           " -window root png:" + (artifacts() / "tray-menu.png").string() + " 2>/dev/null";
  EXPECT_EQ(std::system(shot.c_str()), 0);
  for (QAction* a : menuActions()) {
    if (a->text() == "Orvelline öffnen") a->trigger();
  }
  EXPECT_EQ(windowsOpened_, 1);
}

}  // namespace
}  // namespace orv::ui
