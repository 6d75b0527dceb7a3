#include "app/AppDelegate.h"

#include <algorithm>

#include "app/AppState.h"
#include "app/Updater.h"
#include "modes/Probe.h"
#include "modes/SelfTest.h"
#include "modes/SuiteHost.h"
#include "services/Log.h"
#include "services/SystemInfo.h"
#include "stream/sender/VirtualDisplayCache.h"

namespace orv::app {
namespace {

bool has(const std::vector<std::string>& arguments, std::string_view argument) {
  return std::find(arguments.begin(), arguments.end(), argument) != arguments.end();
}

void startNormally(const UserInterface& ui) {
  if (ui.claimSession && !ui.claimSession()) {
    services::Log::info("Orvelline läuft schon in dieser Sitzung: dort wird das Fenster gezeigt");
    modes::endProcess(0);
  }
  if (ui.showMainWindow) ui.showMainWindow();
  Updater::shared().activate = ui.showMainWindow;
  AppState::shared().start();
  if (ui.startStatusMenu) ui.startStatusMenu();
  Updater::shared().start();
}

}  // namespace

LaunchMode launchMode(const std::vector<std::string>& arguments) {
  if (has(arguments, modes::SelfTest::kSelfTestArgument)) return LaunchMode::selfTest;
  if (has(arguments, modes::Probe::kArgument)) return LaunchMode::probe;
  return LaunchMode::normal;
}

std::string launchLine() {
  return "App gestartet: Version " + services::SystemInfo::appVersion() + ", " +
         services::SystemInfo::hwModel() + ", " + services::SystemInfo::systemVersion();
}

void AppDelegate::applicationDidFinishLaunching(const std::vector<std::string>& arguments,
                                                const std::vector<std::string>& backendChoices,
                                                const UserInterface& ui) {
  services::Log::info(launchLine());
  for (const auto& choice : backendChoices) services::Log::info(choice);
  // No window exists in the diagnostic modes, so there is none to hide.
  switch (launchMode(arguments)) {
    case LaunchMode::selfTest:
      modes::SelfTest::run(arguments);
      return;
    case LaunchMode::probe:
      modes::Probe::run();
      return;
    case LaunchMode::normal:
      startNormally(ui);
  }
}

void AppDelegate::applicationWillTerminate() {
  services::Log::info("App wird beendet");
  stream::VirtualDisplayCache::destroyParked();
  AppState::shared().shutdown();
  services::Log::flush();
}

}  // namespace orv::app
