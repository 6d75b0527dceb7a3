/*
 * Checks two functions of the app delegate: how the command line selects the launch mode, and how
 * the launch line is put together from version, model and system name, the last two supplied by a
 * simulated machine.
 */
#include "app/AppDelegate.h"

#include <gtest/gtest.h>

#include "platform/Facilities.h"
#include "platform/sim/SimFacilities.h"
#include "platform/sim/SimMachineFacts.h"
#include "services/SystemInfo.h"
#include "support/TestSupport.h"

namespace orv::app {
namespace {

// An argument counts only as a whole and in exact case, so "--selftest=1" and "--probes" select
// nothing. Unknown arguments are skipped, and the self-test wins over the probe in either order.
TEST(AppDelegate, TheCommandLineChoosesTheMode) {
  struct Case {
    std::vector<std::string> arguments;
    LaunchMode mode;
  } cases[] = {
      {{}, LaunchMode::normal},
      {{"--selftest"}, LaunchMode::selfTest},
      {{"--probe"}, LaunchMode::probe},
      {{"--probe", "--selftest"}, LaunchMode::selfTest},
      {{"--selftest", "--probe"}, LaunchMode::selfTest},
      {{"--h264", "--selftest"}, LaunchMode::selfTest},
      {{"--selftest=1", "-probe", "--PROBE", "--probes"}, LaunchMode::normal},
      {{"-NSDocumentRevisionsDebugMode", "YES", "--probe"}, LaunchMode::probe},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    EXPECT_EQ(launchMode(c.arguments), c.mode);
  }
}

TEST(AppDelegate, LaunchLineNamesVersionModelAndSystem) {
  test::ScopedFacilities facilities(platform::makeSimFacilities());
  // The facilities hand out the general interface; the cast reaches the simulation's setters.
  auto machine = std::dynamic_pointer_cast<platform::sim::SimMachineFacts>(facilities->machine);
  machine->set({"XPS 13 9310", std::nullopt, "Werkbank", "werkbank"});
  machine->setSystemVersion("Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(launchLine(), "App gestartet: Version " + services::SystemInfo::appVersion() +
                              ", XPS 13 9310, Debian GNU/Linux 12 (bookworm)");
  // An unknown system version is replaced by a fixed text, so the line keeps its three parts.
  machine->setSystemVersion(std::nullopt);
  EXPECT_EQ(launchLine(), "App gestartet: Version " + services::SystemInfo::appVersion() +
                              ", XPS 13 9310, unbekanntes System");
}

}  // namespace
}  // namespace orv::app
