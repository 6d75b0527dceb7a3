#include "app/AppDelegate.h"

#include <algorithm>
#include <cstdio>

#include "modes/Probe.h"
#include "modes/SelfTest.h"
#include "modes/SuiteHost.h"
#include "services/Log.h"
#include "services/SystemInfo.h"

namespace orv::app {
namespace {

bool has(const std::vector<std::string>& arguments, std::string_view argument) {
  return std::find(arguments.begin(), arguments.end(), argument) != arguments.end();
}

// The window, the menu-bar item and the application state come with the user interface.
// Until then a normal start says so and ends, rather than run a program nobody can see.
constexpr int kNoWindowStatus = 2;
void startNormally() {
  std::fputs(
      "orvelline: das Hauptfenster ist noch nicht gebaut; zur Zeit laufen nur --selftest und --probe.\n",
      stderr);
  modes::endProcess(kNoWindowStatus);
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
                                                const std::vector<std::string>& backendChoices) {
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
      startNormally();
  }
}

}  // namespace orv::app
