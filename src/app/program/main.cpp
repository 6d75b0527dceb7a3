// The program's entry: the crash logger first, then the platform's backends, the main
// queue on Qt's event loop, and the launch (app/AppDelegate.h).

#include <QCoreApplication>

#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "base/qt/QtMainQueue.h"
#include "modes/SelfTest.h"
#include "platform/Facilities.h"
#include "services/Diagnostics.h"

int main(int argc, char** argv) {
  using namespace orv;
  services::Diagnostics::installExceptionLogger();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const auto env = platform::Environment::fromProcess();
  platform::Facilities set = platform::makeFacilities(env);
  if (app::launchMode(arguments) == app::LaunchMode::selfTest) modes::SelfTest::prepareFacilities(env, set);
  std::vector<std::string> choices = set.choices;
  platform::installFacilities(std::move(set));

  // The diagnostic modes need no window system: the self test runs on machines without a
  // display server, with the simulated display system.
  QCoreApplication application(argc, argv);
  base::QtMainQueue mainQueue;
  base::Queue::setMain(&mainQueue);

  app::AppDelegate::applicationDidFinishLaunching(arguments, choices);
  return QCoreApplication::exec();
}
