// The virtual-display blocks of the self test against the simulated display system.

#include <gtest/gtest.h>

#include "SelfTestFixture.h"
#include "modes/SelfTest.h"
#include "services/SystemInfo.h"

namespace orv::modes::SelfTest {
namespace {

using platform::sim::SimDisplaySystem;
using platform::sim::VirtualFailure;

// Runs the self test's two display blocks against simulated display systems and compares the
// printed lines, with mark, name and detail. The fixture installs a default system with one
// built-in panel. A test that needs other hardware installs its own, and one that needs a fault
// sets it on the current system, in both cases before the blocks run. Lines and verdict come from
// the fixture's shared host and report, so a test that runs the blocks several times makes a new
// pair for each round.
class SelfTestDisplaysTest : public test::SelfTestFixture {
 protected:
  void runBlocks() {
    // Both blocks get this one id, taken while no virtual display exists yet.
    const platform::DisplayId p = physicalPrimary(*displays);
    singleDisplayBlock(host, report, p);
    twoDisplaysBlock(host, report, p);
  }
};

TEST_F(SelfTestDisplaysTest, BuiltInPanelPassesEveryArrangement) {
  runBlocks();
  // The positions follow from widths in points. Extended puts A at x = 1512, right of the panel,
  // and B at 1512 + 1280 = 2792. Main moves A to 0, so the panel goes to -1512 and B to 1280. The
  // ids run on from 100 to 101 and 102, because a removed display's id is not given out again.
  EXPECT_EQ(
      lines(),
      (std::vector<std::string>{
          "✅ Virtuelles Display erstellt id=100",
          "✅ Retina-Modus aktiv 1280x720 pt, 2560x1440 px",
          "✅ Als erweiterter Monitor (nicht gespiegelt, nicht Hauptbildschirm) gespiegelt=false main=false "
          "Position=(1512.0, 0.0)",
          "✅ Anordnung „Hauptbildschirm“ main=true Position=(0.0, 0.0)",
          "✅ Anordnung „Spiegeln“ eigener Bildschirm spiegelt=100, virtuell=100, MacBook zeigt 1512x982 pt",
          "✅ Zurück auf „Erweitert“ eigener Bildschirm main=true",
          "✅ Zwei virtuelle Displays erstellt id=101 id=102",
          "✅ Zwei Displays „extended“ eigener (0.0, 0.0, 1512.0, 982.0), A (1512.0, 0.0, 1280.0, 720.0), B "
          "(2792.0, 0.0, 1920.0, 1080.0)",
          "✅ Zwei Displays „main“ eigener (-1512.0, 0.0, 1512.0, 982.0), A (0.0, 0.0, 1280.0, 720.0), B "
          "(1280.0, "
          "0.0, 1920.0, 1080.0)",
          "✅ Zwei Displays „mirror“ eigener (0.0, 0.0, 1512.0, 982.0), A (0.0, 0.0, 1280.0, 720.0), B "
          "(1280.0, "
          "0.0, 1920.0, 1080.0)",
          "✅ Zwei Displays „extended“ eigener (0.0, 0.0, 1512.0, 982.0), A (1512.0, 0.0, 1280.0, 720.0), B "
          "(2792.0, 0.0, 1920.0, 1080.0)",
          "✅ Beide Displays wieder entfernt ",
      }));
  EXPECT_TRUE(report.passed());
  EXPECT_TRUE(displays->onlineDisplays().size() == 1) << "the blocks leave no display behind";
}

// Without a built-in panel the primary display is the main one, which after the "main"
// arrangement is the virtual display: the checks compare with the physical display taken
// before any virtual display existed.
TEST_F(SelfTestDisplaysTest, ExternalMonitorAloneIsTheDisplayTheChecksCompareWith) {
  // Must come before runBlocks(), which reads the primary display from the installed system.
  install(std::make_shared<SimDisplaySystem>(std::vector{SimDisplaySystem::externalMonitor(1920, 1080)}));
  runBlocks();
  EXPECT_TRUE(failed().empty()) << testing::PrintToString(lines());
  // Stops here if the run broke off early, since the next check reads the fifth line, the mirror
  // arrangement.
  ASSERT_GE(lines().size(), 5u);
  EXPECT_EQ(
      lines()[4],
      "✅ Anordnung „Spiegeln“ eigener Bildschirm spiegelt=100, virtuell=100, MacBook zeigt 1920x1080 pt");
}

// Panels get their ids from 1 in the order given, so a laptop panel listed second has id 2, and
// the first of two monitors has id 1.
TEST_F(SelfTestDisplaysTest, PhysicalPrimaryIsTheBuiltInPanelElseTheMainPhysicalDisplay) {
  auto laptop = SimDisplaySystem::defaultPanel();
  auto monitor = SimDisplaySystem::externalMonitor(2560, 1440);
  struct Case {
    const char* name;
    std::vector<platform::sim::SimPanel> panels;
    platform::DisplayId expected;
  } cases[] = {
      {"the built-in panel, also when it comes second", {monitor, laptop}, 2},
      {"no built-in panel: the main display", {monitor, SimDisplaySystem::externalMonitor(1920, 1080)}, 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimDisplaySystem system(c.panels);
    EXPECT_EQ(physicalPrimary(system), c.expected);
  }
  // A virtual display that became the main one is never the physical primary.
  install(std::make_shared<SimDisplaySystem>(std::vector{monitor}));
  auto vd = stream::VirtualDisplay::create("V", 1920, 1080, false, {500, 300}).valueOr(nullptr);
  // A failed creation has become null through valueOr, and the lines below dereference it.
  ASSERT_NE(vd, nullptr);
  vd->arrange(model::Arrangement::main);
  ASSERT_EQ(services::SystemInfo::primaryDisplayID(), vd->displayID()) << "the case the self test must avoid";
  // The monitor keeps id 1 although the virtual display is the main one now, which the assertion
  // before has made sure of.
  EXPECT_EQ(physicalPrimary(*displays), 1u);
  vd->destroy();
}

TEST_F(SelfTestDisplaysTest, ASystemWithoutVirtualDisplaysFailsBothCreationsAndGoesOn) {
  // Whichever way creation fails, each block prints its one failed line and stops, and the second
  // block still runs after the first.
  for (VirtualFailure failure :
       {VirtualFailure::refuse, VirtualFailure::zeroId, VirtualFailure::refuseSettings}) {
    SCOPED_TRACE(static_cast<int>(failure));
    // A host and a report for each failure keep the lines and the verdict of the round before out
    // of this one.
    test::ManualSuiteHost fresh(*main);
    CheckReport r(fresh.printer());
    install(std::make_shared<SimDisplaySystem>());
    // Set after install(), which has just replaced the system; a failure set earlier would stay on
    // the old one.
    displays->setVirtualFailure(failure);
    singleDisplayBlock(fresh, r, physicalPrimary(*displays));
    twoDisplaysBlock(fresh, r, physicalPrimary(*displays));
    EXPECT_EQ(fresh.lines(), (std::vector<std::string>{"❌ Virtuelles Display erstellt id=0",
                                                       "❌ Zwei virtuelle Displays erstellt "}));
    EXPECT_FALSE(r.passed());
  }
}

// A system that accepts every configuration and carries none out: the checks that need a
// change fail with what they saw, and the blocks run to their end.
TEST_F(SelfTestDisplaysTest, ArrangementsThatDoNotHappenFailTheirChecksOnly) {
  // The displays are still created, but no mode or position changes. A therefore stays 2560 points
  // wide instead of 1280, and B sits at 1512 + 2560 = 4072. The extended checks pass because new
  // displays appear to the right anyway.
  displays->setIgnoreConfigurations(true);
  runBlocks();
  EXPECT_EQ(
      failed(),
      (std::vector<std::string>{
          "❌ Retina-Modus aktiv 2560x1440 pt, 2560x1440 px",
          "❌ Anordnung „Hauptbildschirm“ main=false Position=(1512.0, 0.0)",
          "❌ Anordnung „Spiegeln“ eigener Bildschirm spiegelt=0, virtuell=100, MacBook zeigt 1512x982 pt",
          "❌ Zwei Displays „main“ eigener (0.0, 0.0, 1512.0, 982.0), A (1512.0, 0.0, 2560.0, 1440.0), B "
          "(4072.0, "
          "0.0, 1920.0, 1080.0)",
          "❌ Zwei Displays „mirror“ eigener (0.0, 0.0, 1512.0, 982.0), A (1512.0, 0.0, 2560.0, 1440.0), B "
          "(4072.0, 0.0, 1920.0, 1080.0)",
      }));
  // As many lines as in the run where all pass: five failed and seven passed, so no check was
  // skipped.
  ASSERT_EQ(lines().size(), 12u);
  EXPECT_EQ(lines().back(), "✅ Beide Displays wieder entfernt ");
}

}  // namespace
}  // namespace orv::modes::SelfTest
