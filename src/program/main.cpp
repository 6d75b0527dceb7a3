// The program's entry: the crash logger first, then the platform's backends, the main
// queue on Qt's event loop, and the launch (app/AppDelegate.h). The normal start gets the
// user interface from here: the session's one program (ui/qt/SingleInstance.h), the main
// window (ui/qt/MainWindow.h), the pairing window (ui/qt/PairingPanel.h), the tray item
// (ui/qt/StatusMenu.h) and the quit sequence on every way the program ends.

#include <QApplication>
#include <QCoreApplication>
#include <QSessionManager>

#include <memory>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/AppState.h"
#include "app/Updater.h"
#include "base/qt/QtMainQueue.h"
#include "base/qt/TerminationSignals.h"
#include "link/Trust.h"
#include "model/AppSettings.h"
#include "modes/SelfTest.h"
#include "modes/SuiteHost.h"
#include "platform/Facilities.h"
#include "program/ProgramSessions.h"
#include "services/Diagnostics.h"
#include "ui/qt/MainWindow.h"
#include "ui/qt/MainWindowModel.h"
#include "ui/qt/PairingPanel.h"
#include "ui/qt/SingleInstance.h"
#include "ui/qt/StatusMenu.h"

namespace {

using namespace orv;

// The window and what it needs, made at the normal start and kept until the process ends.
struct Interface {
  std::unique_ptr<ui::SingleInstance> instance;
  std::unique_ptr<ui::MainWindowModel> model;
  std::unique_ptr<ui::MainWindow> window;
  std::unique_ptr<ui::StatusMenu> statusMenu;
  std::unique_ptr<base::TerminationSignals> signals;

  // The cards' buttons and the tray menu's peer entries start the application state's
  // connection roads.
  static ui::PeerActions peerActions() {
    return {.showHere = [](const link::DiscoveredPeer& peer) { app::AppState::shared().showHere(peer); },
            .sendScreen = [](const link::DiscoveredPeer& peer) { app::AppState::shared().sendScreen(peer); }};
  }

  void showWindow() {
    if (!window) {
      model =
          std::make_unique<ui::MainWindowModel>(app::AppState::shared(), model::AppSettings::shared(),
                                                app::Updater::shared(), link::Trust::shared(), peerActions());
      window = std::make_unique<ui::MainWindow>(*model);
    }
    window->show();
  }

  app::UserInterface forLaunch(QApplication& application) {
    app::UserInterface ui;
    ui.claimSession = [this] {
      instance = std::make_unique<ui::SingleInstance>();
      return instance->claim([this] { showWindow(); });
    };
    ui.showMainWindow = [this, &application] {
      // Closing the window leaves the program running.
      application.setQuitOnLastWindowClosed(false);
      showWindow();
      if (!signals) {
        signals = std::make_unique<base::TerminationSignals>([](int) { QCoreApplication::quit(); });
        QObject::connect(&application, &QCoreApplication::aboutToQuit,
                         [] { app::AppDelegate::applicationWillTerminate(); });
        // Whether the program comes back at the next login is the login item's choice, not
        // the session manager's: the session's end quits it (Qt's quit path) and never
        // registers it for a restart.
        QObject::connect(&application, &QGuiApplication::saveStateRequest, [](QSessionManager& manager) {
          manager.setRestartHint(QSessionManager::RestartNever);
        });
      }
    };
    ui.startStatusMenu = [this] {
      ui::StatusMenuHandlers handlers{peerActions(), [this] { showWindow(); },
                                      [] { QCoreApplication::quit(); }};
      statusMenu = std::make_unique<ui::StatusMenu>(app::AppState::shared(), model::AppSettings::shared(),
                                                    app::Updater::shared(), std::move(handlers));
      statusMenu->start();
    };
    return ui;
  }
};

}  // namespace

int main(int argc, char** argv) {
  services::Diagnostics::installExceptionLogger();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const auto mode = app::launchMode(arguments);
  const auto env = platform::Environment::fromProcess();
  platform::Facilities set = platform::makeFacilities(env);
  if (mode == app::LaunchMode::selfTest) modes::SelfTest::prepareFacilities(env, set);
  std::vector<std::string> choices = set.choices;
  platform::installFacilities(std::move(set));

  if (mode != app::LaunchMode::normal) {
    // The diagnostic modes need no window system: the self test runs on machines without a
    // display server, with the simulated display system.
    QCoreApplication application(argc, argv);
    base::QtMainQueue mainQueue;
    base::Queue::setMain(&mainQueue);
    app::AppDelegate::applicationDidFinishLaunching(arguments, choices);
    return QCoreApplication::exec();
  }

  QApplication application(argc, argv);
  QApplication::setApplicationName("Orvelline");
  QApplication::setDesktopFileName("orvelline");
  base::QtMainQueue mainQueue;
  base::Queue::setMain(&mainQueue);
  app::AppState::Options options;
  options.makeWindow = ui::PairingPanel::factory();
  options.sessions = program::programSessions();
  app::AppState::configureShared(std::move(options));
  Interface interface;
  app::AppDelegate::applicationDidFinishLaunching(arguments, choices, interface.forLaunch(application));
  const int status = QApplication::exec();
  // The quit sequence has run; nothing is torn down behind it while the I/O and media
  // threads may still be running.
  modes::endProcess(status);
}
