/*
 * Checks where virtual displays end up by reading back what a simulated display system reports.
 * Time stands on a manual main queue, so delays are tested just before and just at their end.
 * Tests usually call ready(), which creates a display and runs its mode selection to the end, then
 * request an arrangement and compare bounds, main and mirror state. Displays register in one
 * static list whose order decides their places, so the order of the ready() calls is part of the
 * expected numbers.
 */
#include "stream/sender/VirtualDisplay.h"

#include <gtest/gtest.h>

#include "VirtualDisplayFixture.h"
#include "support/DisplayChecks.h"

namespace orv::stream::test {
namespace {

using model::Arrangement;
using platform::PointRect;
using platform::sim::SimDisplaySystem;
using platform::sim::VirtualFailure;

class VirtualDisplayTest : public VirtualDisplayFixture {};

TEST_F(VirtualDisplayTest, CreationGivesTheDescriptorItsIdentity) {
  auto created = VirtualDisplay::create("Anna (Orvelline)", 2560, 1440, true, {597, 336});
  ASSERT_TRUE(created.ok());
  auto vd = *created;
  EXPECT_NE(vd->displayID(), 0u);
  auto d = sys_->descriptorOf(vd->displayID());
  ASSERT_TRUE(d);
  EXPECT_EQ(d->name, "Anna (Orvelline)");
  EXPECT_EQ(d->maxPixelsWide, 2560u);
  EXPECT_EQ(d->maxPixelsHigh, 1440u);
  EXPECT_EQ(d->widthMM, 597);
  EXPECT_EQ(d->heightMM, 336);
  EXPECT_EQ(d->vendorId, 0x4F52u);
  EXPECT_EQ(d->productId, 0x564Cu);
  // The serial number is checked as a range, not a value: it must not be zero and must fit in 16
  // bits.
  EXPECT_GE(d->serialNumber, 1u);
  EXPECT_LE(d->serialNumber, 65535u);
  // Registered but not arranged: creation places nothing.
  EXPECT_EQ(VirtualDisplay::live().size(), 1u);
  // Placement is left to selectBestMode(), so at this point no configuration may have been
  // completed.
  EXPECT_EQ(sys_->completedConfigurations(), 0);
  EXPECT_TRUE(logLines().empty());
}

TEST_F(VirtualDisplayTest, CreationFailsWhenTheSystemRefuses) {
  struct Case {
    VirtualFailure failure;
    const char* why;
  };
  // The cases share one display system, so a display left over from one failure would also upset
  // the counts of the next.
  for (const auto& c : {Case{VirtualFailure::refuse, "the display system refused the virtual display"},
                        Case{VirtualFailure::zeroId, "the display system gave the virtual display no id"},
                        Case{VirtualFailure::refuseSettings, "the display system refused the settings"}}) {
    SCOPED_TRACE(c.why);
    sys_->setVirtualFailure(c.failure);
    auto created = VirtualDisplay::create("X", 1920, 1080, false, {527, 296});
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().text, c.why);
    EXPECT_TRUE(VirtualDisplay::live().empty());
    // The one display still online is the built-in panel, so a half-made virtual display would
    // show up here as a second one.
    EXPECT_EQ(sys_->onlineDisplays().size(), 1u);  // nothing left behind
  }
}

// The requested size is in pixels. With hiDPI, 2560 pixels become 1280 points at two pixels per
// point; without it, 1920 pixels stay 1920 points.
TEST_F(VirtualDisplayTest, HiDpiSelectsTheHalfSizePointModeWithFullPixels) {
  auto vd = ready("A", 2560, 1600, true);
  auto mode = info(vd->displayID()).mode;
  EXPECT_EQ(mode.width, 1280);
  EXPECT_EQ(mode.pixelWidth, 2560);
  auto plain = ready("B", 1920, 1080, false);
  EXPECT_EQ(info(plain->displayID()).mode, (platform::DisplayMode{1920, 1080, 1920, 1080, 60, false}));
}

TEST_F(VirtualDisplayTest, ModeSearchLooksEvery150MillisecondsUpTo20Times) {
  // Looks happen at 0, 0.15, 0.30 and 0.45 s, so three hidden looks put the first match at 0.45 s.
  // The steps of 0.449 and 0.001 s stand on both sides of it.
  sys_->setHiddenModeLooks(3);  // listed from the fourth look on
  auto vd = VirtualDisplay::create("A", 2560, 1440, true, {597, 336}).value();
  bool done = false;
  vd->selectBestMode([&] { done = true; });
  queue_->advance(0.449);
  EXPECT_EQ(info(vd->displayID()).mode.width, 2560);
  queue_->advance(0.001);
  EXPECT_EQ(info(vd->displayID()).mode.width, 1280);
  EXPECT_EQ(info(vd->displayID()).bounds.x, 1512);  // arranged at once, as extended
  // The completion waits for the second arrangement, 1.2 s after the first: 0.45 + 1.2 = 1.65 s
  // from the start.
  queue_->advance(1.199);
  EXPECT_FALSE(done);
  queue_->advance(0.001);
  EXPECT_TRUE(done);
}

TEST_F(VirtualDisplayTest, NoMatchingModeKeepsTheCurrentOneAndStillArranges) {
  // All 20 looks come up empty. The last is at 19 x 0.15 = 2.85 s, and its own wait ends at 3.0 s,
  // which is when the search gives up and arranges with the mode it has.
  sys_->setHiddenModeLooks(20);
  auto vd = VirtualDisplay::create("A", 2560, 1440, true, {597, 336}).value();
  bool done = false;
  vd->selectBestMode([&] { done = true; });
  queue_->advance(2.999);
  EXPECT_EQ(sys_->completedConfigurations(), 0);
  queue_->advance(0.001);  // the 20th look's wait is over
  EXPECT_EQ(info(vd->displayID()).mode, (platform::DisplayMode{2560, 1440, 2560, 1440, 60, false}));
  EXPECT_EQ(info(vd->displayID()).bounds.x, 1512);
  queue_->advance(1.2);
  EXPECT_TRUE(done);
}

// One expected row of an arrangement table. The entries of virtualX follow the order of the
// displays handed to expectPlacement().
struct Placement {
  Arrangement arrangement;
  double panelX;
  DisplayId panelMirrors;  // 0, or 1 for "the first virtual display"
  bool panelMain;
  std::vector<double> virtualX;
};

// Compares the online displays with one row. It takes the first online display for the panel, so
// it suits only systems that list the primary panel first, and virtualX needs at least as many
// entries as vds. The system is passed separately because sys_ is protected in the fixture, while
// info() is public.
void expectPlacement(VirtualDisplayFixture& f, SimDisplaySystem& sys, const Placement& p,
                     const std::vector<std::shared_ptr<VirtualDisplay>>& vds) {
  SCOPED_TRACE(std::string(p.arrangement.rawValue()));
  auto panel = sys.display(sys.onlineDisplays().front().id).value();
  EXPECT_EQ(panel.bounds.x, p.panelX);
  // The id of a virtual display is not known when the table is written, so any nonzero
  // panelMirrors stands for vds[0].
  EXPECT_EQ(panel.mirrors, p.panelMirrors == 0 ? 0 : vds[0]->displayID());
  EXPECT_EQ(panel.main, p.panelMain);
  for (std::size_t i = 0; i < vds.size(); ++i) {
    auto d = f.info(vds[i]->displayID());
    EXPECT_EQ(d.bounds.x, p.virtualX[i]) << i;
    EXPECT_EQ(d.bounds.y, 0) << i;
    // When the panel gives up being main, the first virtual display takes over, in the main and in
    // the mirror arrangement alike.
    EXPECT_EQ(d.main, !p.panelMain && i == 0) << i;
    // The panel can mirror the first virtual display only; the later ones must stay displays of
    // their own.
    if (i > 0) {
      EXPECT_FALSE(d.inMirrorSet) << i;
    }
  }
}

TEST_F(VirtualDisplayTest, ArrangementTableWithOneDisplay) {
  auto a = ready("A", 2560, 1440, true);  // 1280 points wide
  // Extended puts A at the panel's right edge, 1512. Main puts A at 0 and moves the panel left by
  // its own width, to -1512. The last row repeats the first to show that mirroring is undone
  // again.
  const std::vector<Placement> table = {
      {Arrangement::extended, 0, 0, true, {1512}},
      {Arrangement::main, -1512, 0, false, {0}},
      {Arrangement::mirror, 0, 1, false, {0}},
      {Arrangement::extended, 0, 0, true, {1512}},
  };
  for (const auto& p : table) {
    a->arrange(p.arrangement);
    expectPlacement(*this, *sys_, p, {a});
  }
}

TEST_F(VirtualDisplayTest, ArrangementTableWithTwoDisplays) {
  auto a = ready("A", 2560, 1440, true);   // 1280 points
  auto b = ready("B", 1920, 1080, false);  // 1920 points
  // B follows A by A's width in points: 1512 + 1280 = 2792 when extended, 0 + 1280 = 1280
  // otherwise. Using A's 2560 pixels here would leave a gap.
  const std::vector<Placement> table = {
      {Arrangement::extended, 0, 0, true, {1512, 2792}},
      {Arrangement::main, -1512, 0, false, {0, 1280}},
      {Arrangement::mirror, 0, 1, false, {0, 1280}},
      {Arrangement::extended, 0, 0, true, {1512, 2792}},
  };
  for (const auto& p : table) {
    VirtualDisplay::setArrangement(p.arrangement);
    expectPlacement(*this, *sys_, p, {a, b});
  }
}

TEST_F(VirtualDisplayTest, WithoutAPhysicalDisplayTheVirtualOnesFormARowFromZero) {
  // The panel has to go before the first ready(), so that even the arrangements made during mode
  // selection find no physical display.
  sys_->removePanel(panel());
  auto a = ready("A", 2560, 1440, true);
  auto b = ready("B", 1920, 1080, false);
  VirtualDisplay::setArrangement(Arrangement::main);
  EXPECT_EQ(info(a->displayID()).bounds.x, 0);
  EXPECT_EQ(info(b->displayID()).bounds.x, 1280);
}

TEST_F(VirtualDisplayTest, AHoldingArrangementIsNotReconfigured) {
  auto a = ready("A", 2560, 1440, true);
  // ready() has already left A extended, so asking for the same arrangement must neither complete
  // a configuration nor write a log line.
  const int before = sys_->completedConfigurations();
  const auto lines = logLines().size();
  a->arrange(Arrangement::extended);
  EXPECT_EQ(sys_->completedConfigurations(), before);
  EXPECT_EQ(logLines().size(), lines);
}

TEST_F(VirtualDisplayTest, LogsTheResultAndTheStateBefore) {
  auto a = ready("A", 2560, 1440, true);
  a->arrange(Arrangement::main);
  const std::string id = std::to_string(a->displayID());
  // The bracketed state is the one before the change, which is why main is still false although
  // the line reports main as set. The text is compared in full, so a new wording in the log needs
  // a change here.
  EXPECT_EQ(logLines().back(), "Anordnung main für 1 virtuelle(s) Display(s) gesetzt (0), vorher [\"" + id +
                                   ":gespiegelt=false,main=false\"]");
}

TEST_F(VirtualDisplayTest, GivesUpAfterThreeAttemptsUntilTheArrangementChanges) {
  auto a = ready("A", 2560, 1440, true);
  sys_->setIgnoreConfigurations(true);  // every change is silently undone
  const int start = sys_->completedConfigurations();
  // The first attempt is made at once, without the one-second wait that follows an outside change.
  a->arrange(Arrangement::main);
  EXPECT_EQ(sys_->completedConfigurations(), start + 1);
  // Changes 2 and 3 each cause another attempt; change 4 finds three attempts used up, so the
  // count stays at start + 3.
  for (int i = 2; i <= 4; ++i) {
    sys_->externalChange(panel());
    queue_->advance(1.0);
    EXPECT_EQ(sys_->completedConfigurations(), start + std::min(i, 3)) << "change " << i;
  }
  // A new arrangement resets the count and is applied once the system lets it.
  sys_->setIgnoreConfigurations(false);
  // The system obeys again, but the attempts are still used up, so this change alone must not
  // bring A back to main.
  sys_->externalChange(panel());
  queue_->advance(1.0);
  EXPECT_FALSE(info(a->displayID()).main);
  VirtualDisplay::setArrangement(Arrangement::main);
  EXPECT_TRUE(info(a->displayID()).main);
}

TEST_F(VirtualDisplayTest, ABurstOfChangesIsRepairedOneSecondAfterTheLast) {
  auto a = ready("A", 2560, 1440, true);
  // Someone makes the panel mirror the virtual display.
  auto cfg = sys_->beginConfiguration();
  (*cfg)->setMirror(panel(), a->displayID());
  ASSERT_TRUE((*cfg)->complete().ok());
  queue_->advance(0.9);
  // This second change comes at 0.9 s and restarts the wait. At 1.8 s the panel still mirrors A,
  // which a repair counted from the first change would have ended at 1.0 s; the repair comes at
  // 1.9 s.
  sys_->externalChange(panel());
  queue_->advance(0.9);
  EXPECT_EQ(info(panel()).mirrors, a->displayID());
  queue_->advance(0.1);
  EXPECT_EQ(info(panel()).mirrors, 0u);
  EXPECT_TRUE(info(panel()).main);
  EXPECT_EQ(info(a->displayID()).bounds.x, 1512);
}

TEST_F(VirtualDisplayTest, ParkingLeavesTheArrangementAndTakingBackJoinsAtTheEnd) {
  auto a = ready("A", 2560, 1440, true);
  auto b = ready("B", 1920, 1080, false);
  // Parking takes A out of the list that arrangements work on, without destroying the display.
  a->setParked(true);
  ASSERT_EQ(VirtualDisplay::live().size(), 1u);
  EXPECT_EQ(VirtualDisplay::live()[0], b);
  // A parked display stays online and counts as a physical one: B may stay where it is.
  EXPECT_TRUE(sys_->display(a->displayID()).has_value());
  a->setParked(false);
  auto live = VirtualDisplay::live();
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(live[0], b);
  EXPECT_EQ(live[1], a);
  // The next reconfiguration follows the new order.
  VirtualDisplay::setArrangement(Arrangement::main);
  // B is now first in the list, so it becomes main at 0, and A follows at B's width of 1920.
  EXPECT_TRUE(info(b->displayID()).main);
  EXPECT_EQ(info(b->displayID()).bounds.x, 0);
  EXPECT_EQ(info(a->displayID()).bounds.x, 1920);
}

TEST_F(VirtualDisplayTest, DestroyingTheLastDisplayStopsWatching) {
  auto a = ready("A", 2560, 1440, true);
  a->destroy();
  EXPECT_EQ(a->displayID(), 0u);
  EXPECT_TRUE(VirtualDisplay::live().empty());
  EXPECT_EQ(sys_->onlineDisplays().size(), 1u);
  // With no virtual display left, an outside change must not start the one-second repair timer.
  // runPending() lets the notification arrive without moving the time.
  sys_->externalChange(panel());
  queue_->runPending();
  EXPECT_EQ(queue_->pendingTimers(), 0u);
}

// Lists the external monitor first, so a choice of primary display that just took the first entry
// would fail.
class BuiltInListedSecondTest : public VirtualDisplayFixture {
 protected:
  BuiltInListedSecondTest()
      : VirtualDisplayFixture(std::make_shared<SimDisplaySystem>(std::vector<platform::sim::SimPanel>{
            SimDisplaySystem::externalMonitor(1920, 1080), SimDisplaySystem::defaultPanel()})) {}
};

TEST_F(BuiltInListedSecondTest, TheBuiltInPanelIsThePrimaryDisplay) {
  auto a = ready("A", 2560, 1440, true);
  const DisplayId builtIn = sys_->onlineDisplays()[1].id;
  ASSERT_TRUE(info(builtIn).builtIn);
  EXPECT_TRUE(info(builtIn).main);
  EXPECT_EQ(info(builtIn).bounds.x, 0);
  EXPECT_EQ(info(a->displayID()).bounds.x, 1512);
  a->arrange(Arrangement::mirror);
  EXPECT_EQ(info(builtIn).mirrors, a->displayID());
}

// A laptop: its built-in panel, and an external monitor right of it.
class PanelAndMonitorTest : public VirtualDisplayFixture {
 protected:
  PanelAndMonitorTest()
      : VirtualDisplayFixture(std::make_shared<SimDisplaySystem>(std::vector<platform::sim::SimPanel>{
            SimDisplaySystem::defaultPanel(), SimDisplaySystem::externalMonitor(1920, 1080)})) {}
};

// The expected places are those of a panel without a monitor: the monitor beside it must give way
// and must neither become main nor mirror anything.
TEST_F(PanelAndMonitorTest, NoTwoDisplaysOverlapAfterAnyArrangement) {
  const std::vector<Placement> one = {
      {Arrangement::extended, 0, 0, true, {1512}},
      {Arrangement::main, -1512, 0, false, {0}},
      {Arrangement::mirror, 0, 1, false, {0}},
      {Arrangement::extended, 0, 0, true, {1512}},
  };
  const std::vector<Placement> two = {
      {Arrangement::extended, 0, 0, true, {1512, 2792}},
      {Arrangement::main, -1512, 0, false, {0, 1280}},
      {Arrangement::mirror, 0, 1, false, {0, 1280}},
      {Arrangement::extended, 0, 0, true, {1512, 2792}},
  };
  const DisplayId monitor = sys_->onlineDisplays()[1].id;
  // The tables are walked by pointer so that the comparison with &two can tell when the second
  // display is needed.
  for (const auto* table : {&one, &two}) {
    SCOPED_TRACE(table->front().virtualX.size());
    std::vector<std::shared_ptr<VirtualDisplay>> vds;
    vds.push_back(ready("A", 2560, 1440, true));  // 1280 points
    if (table == &two) vds.push_back(ready("B", 1920, 1080, false));
    for (const auto& p : *table) {
      VirtualDisplay::setArrangement(p.arrangement);
      expectPlacement(*this, *sys_, p, vds);
      for (const auto& line : orv::test::overlappingDisplays(sys_->onlineDisplays())) ADD_FAILURE() << line;
      EXPECT_FALSE(info(monitor).main);
      EXPECT_EQ(info(monitor).mirrors, 0u);
    }
    // Empties the static list; otherwise the displays of the first pass would stand in front of
    // the new A and shift the whole row.
    for (auto& vd : vds) vd->destroy();
  }
}

// A desk with two monitors and no built-in panel, the right one the user's primary.
class TwoMonitorsTest : public VirtualDisplayFixture {
 protected:
  TwoMonitorsTest()
      : VirtualDisplayFixture(std::make_shared<SimDisplaySystem>(std::vector<platform::sim::SimPanel>{
            SimDisplaySystem::externalMonitor(1920, 1080), SimDisplaySystem::externalMonitor(2560, 1440)})) {}
  // Makes the right monitor main by putting its origin at 0, with the left one ending there: -1920
  // + 1920 = 0. This must follow the base SetUp() and precede any virtual display.
  void SetUp() override {
    VirtualDisplayFixture::SetUp();
    auto cfg = sys_->beginConfiguration();
    ASSERT_TRUE(cfg.ok());
    (*cfg)->setOrigin(right_, 0, 0);
    (*cfg)->setOrigin(left_, -1920, 0);
    ASSERT_TRUE((*cfg)->complete().ok());
    ASSERT_TRUE(info(right_).main);
  }
  // These ids rest on the order of the monitors in the constructor: the 1920-point one is 1, the
  // 2560-point one is 2.
  const DisplayId left_ = 1;
  const DisplayId right_ = 2;
};

TEST_F(TwoMonitorsTest, TheUsersPrimaryMonitorIsThePrimaryDisplayInEveryArrangement) {
  auto a = ready("A", 2560, 1440, true);  // 1280 points
  struct Case {
    Arrangement arrangement;
    double rightX;
    bool rightMirrors;
    double leftX;  // where it stays, or where it is pushed when something lands on it
  };
  // The rows build on each other, since leftX depends on where the left monitor was before. Main
  // puts the right one at -2560 to 0, over the left one at -1920, which goes to A's right edge,
  // 1280. Mirror leaves it there. Extended then covers 0 to 2560 with the right monitor and up to
  // 3840 with A, so it moves to 3840.
  for (const Case& c :
       {Case{Arrangement::extended, 0, false, -1920}, Case{Arrangement::main, -2560, false, 1280},
        Case{Arrangement::mirror, 0, true, 1280}, Case{Arrangement::extended, 0, false, 3840}}) {
    SCOPED_TRACE(std::string(c.arrangement.rawValue()));
    VirtualDisplay::setArrangement(c.arrangement);
    // A check after a change from outside keeps to the same monitor while A is main.
    sys_->externalChange(left_);
    // Lets the delayed check run. In the main arrangement neither monitor is main any more, so the
    // check has to remember which one was the user's.
    queue_->advance(1.0);
    EXPECT_EQ(info(right_).bounds.x, c.rightX);
    EXPECT_EQ(info(right_).mirrors, c.rightMirrors ? a->displayID() : 0u);
    EXPECT_EQ(info(left_).mirrors, 0u);
    EXPECT_EQ(info(right_).main, c.arrangement == Arrangement::extended);
    EXPECT_EQ(info(left_).bounds.x, c.leftX);
    if (c.arrangement == Arrangement::extended) {
      EXPECT_EQ(info(a->displayID()).bounds.x, 2560);
    }
    for (const auto& line : orv::test::overlappingDisplays(sys_->onlineDisplays())) ADD_FAILURE() << line;
  }
}

}  // namespace
}  // namespace orv::stream::test
