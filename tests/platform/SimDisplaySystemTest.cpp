/*
 * Drives the simulated display system through its public calls: create virtual displays, give them
 * modes, then rearrange displays in transactions. Changes are collected on a configuration and
 * take effect together at complete(), after which the tests read the layout back with display().
 * Bounds are in points with the main display at the origin, while pixelBounds lays the same
 * displays out in pixels.
 */
#include "platform/sim/SimDisplaySystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace orv::platform::sim {
namespace {

// The two sizes are the pixel limits a mode has to fit into, which decides whether a 2x variant is
// listed. The physical size is the same for all tests.
VirtualDisplayDescriptor descriptor(std::uint32_t w, std::uint32_t h) {
  VirtualDisplayDescriptor d;
  d.name = "Test";
  d.maxPixelsWide = w;
  d.maxPixelsHigh = h;
  d.widthMM = 597;
  d.heightMM = 336;
  return d;
}

// Creation and settings are two steps, and the display has its modes only after the second. The
// caller must hold on to the handle, since destroying it takes the display offline. The modes are
// the full size and half of it, so with hiDPI the half size also fits at 2x.
std::unique_ptr<VirtualDisplayHandle> makeVirtual(SimDisplaySystem& sys, int w, int h, bool hiDPI) {
  auto r = sys.createVirtualDisplay(descriptor(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)));
  EXPECT_TRUE(r.ok());
  auto handle = std::move(r.value());
  VirtualDisplaySettings s;
  s.hiDPI = hiDPI;
  s.modes = {{w, h, 60}, {w / 2, h / 2, 60}};
  EXPECT_TRUE(handle->applySettings(s).ok());
  return handle;
}

TEST(SimDisplaySystemTest, StartsWithOneBuiltInMainPanel) {
  SimDisplaySystem sys;
  auto ds = sys.onlineDisplays();
  ASSERT_EQ(ds.size(), 1u);
  EXPECT_TRUE(ds[0].builtIn);
  EXPECT_TRUE(ds[0].main);
  EXPECT_EQ(ds[0].bounds, (PointRect{0, 0, 1512, 982}));
  EXPECT_EQ(ds[0].mode.pixelWidth, 3024);
  EXPECT_EQ(ds[0].widthMM, 302);
  bool native = false;
  // Some listed mode has to be native at the full 3024 pixels, twice the 1512 points of the
  // bounds.
  for (const auto& m : sys.modes(ds[0].id)) native = native || (m.native && m.pixelWidth == 3024);
  EXPECT_TRUE(native);
}

TEST(SimDisplaySystemTest, VirtualDisplayListsItsModesIncludingLowResolutionDuplicates) {
  SimDisplaySystem sys;
  auto v = makeVirtual(sys, 2560, 1600, true);
  // 2560x1600 at 1x; 1280x800 at 1x and at 2x (2560 pixels). 2560 points at 2x does not fit.
  std::vector<DisplayMode> want = {
      {2560, 1600, 2560, 1600, 60, false},
      {1280, 800, 1280, 800, 60, false},
      {1280, 800, 2560, 1600, 60, false},
  };
  EXPECT_EQ(sys.modes(v->id()), want);
  auto info = sys.display(v->id());
  ASSERT_TRUE(info.has_value());
  // The first mode in the list becomes the current one.
  EXPECT_EQ(info->mode, want.front());
  EXPECT_EQ(info->bounds, (PointRect{1512, 0, 2560, 1600}));  // right of the panel
  // The pixel position is not the point position: the panel is 1512 points wide at 2x, so its
  // neighbour starts at pixel 3024.
  EXPECT_EQ(info->pixelBounds, (PixelRect{3024, 0, 2560, 1600}));
  v.reset();
  EXPECT_EQ(sys.onlineDisplays().size(), 1u);
}

TEST(SimDisplaySystemTest, TransactionMovesMirrorsAndPicksTheMainDisplayAtTheOrigin) {
  SimDisplaySystem sys;
  const DisplayId panel = sys.onlineDisplays()[0].id;
  auto v = makeVirtual(sys, 2560, 1440, true);
  std::vector<std::pair<DisplayId, std::uint32_t>> notices;
  auto sub =
      sys.addReconfigurationHandler([&](DisplayId id, std::uint32_t f) { notices.emplace_back(id, f); });

  // Both moves belong to one transaction, so the displays swap sides without an overlap in
  // between. The main role follows the origin: the virtual display lands on 0,0 and takes it from
  // the panel.
  auto cfg = sys.beginConfiguration();
  ASSERT_TRUE(cfg.ok());
  (*cfg)->setOrigin(v->id(), 0, 0);
  (*cfg)->setOrigin(panel, -1512, 0);
  EXPECT_TRUE((*cfg)->complete().ok());
  auto vi = sys.display(v->id()), pi = sys.display(panel);
  EXPECT_TRUE(vi->main);
  EXPECT_FALSE(pi->main);
  EXPECT_EQ(pi->bounds.x, -1512);
  // At least two notices, because the begin notice comes before those that report the result.
  ASSERT_GE(notices.size(), 2u);
  EXPECT_EQ(notices.front().second, reconfig::kBeginConfiguration);

  cfg = sys.beginConfiguration();
  (*cfg)->setMirror(panel, v->id());
  EXPECT_TRUE((*cfg)->complete().ok());
  pi = sys.display(panel);
  vi = sys.display(v->id());
  EXPECT_EQ(pi->mirrors, v->id());
  EXPECT_TRUE(pi->inMirrorSet);
  EXPECT_TRUE(vi->inMirrorSet);
  EXPECT_EQ(pi->bounds.x, 0);  // a mirror shares the origin of what it shows
  EXPECT_TRUE(vi->main);

  // Destroying the mirrored display frees the mirror and hands the main role back.
  v.reset();
  pi = sys.display(panel);
  EXPECT_EQ(pi->mirrors, 0u);
  EXPECT_TRUE(pi->main);
  EXPECT_EQ(pi->bounds.x, 0);
}

TEST(SimDisplaySystemTest, InvalidTransactionChangesNothing) {
  SimDisplaySystem sys;
  const DisplayId panel = sys.onlineDisplays()[0].id;
  // fill adds the faulty step to an open transaction and why is the exact error text expected from
  // complete().
  struct Case {
    const char* name;
    std::function<void(DisplayConfiguration&)> fill;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"unknown display", [](DisplayConfiguration& c) { c.setOrigin(999, 0, 0); }, "there is no display 999"},
      {"mirror of itself", [&](DisplayConfiguration& c) { c.setMirror(panel, panel); },
       "a display cannot mirror itself"},
      {"mode it does not have",
       [&](DisplayConfiguration& c) {
         c.setMode(panel, {10, 10, 10, 10, 60, false});
       },
       "display 1 has no such mode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cfg = sys.beginConfiguration();
    (*cfg)->setOrigin(panel, 100, 0);
    // A valid move to x 100 is already queued ahead of the faulty step. Finding the panel still at
    // 0 afterwards shows that one bad step discards the whole transaction. The setters themselves
    // report nothing; the error comes from complete().
    c.fill(**cfg);
    auto result = (*cfg)->complete();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, base::Errc::invalidInput);
    EXPECT_EQ(result.error().text, c.why);
    EXPECT_EQ(sys.display(panel)->bounds.x, 0);
  }
  // A transaction completes once.
  auto cfg = sys.beginConfiguration();
  (*cfg)->setOrigin(panel, 0, 0);
  EXPECT_TRUE((*cfg)->complete().ok());
  EXPECT_FALSE((*cfg)->complete().ok());
}

TEST(SimDisplaySystemTest, ADisplayNotPlacedThatOverlapsIsPushedRightOfAll) {
  SimDisplaySystem sys({SimDisplaySystem::defaultPanel(), SimDisplaySystem::externalMonitor(1920, 1080)});
  // Ids follow the order of the constructor's list, starting at 1.
  const DisplayId panel = 1, monitor = 2;
  ASSERT_EQ(sys.display(monitor)->bounds.x, 1512);
  auto v = makeVirtual(sys, 1280, 720, false);
  // New displays go to the right end of the row: 1512 for the panel plus 1920 for the monitor.
  ASSERT_EQ(sys.display(v->id())->bounds.x, 3432);
  std::vector<std::pair<DisplayId, std::uint32_t>> notices;
  auto sub =
      sys.addReconfigurationHandler([&](DisplayId id, std::uint32_t f) { notices.emplace_back(id, f); });
  // The virtual display goes where the monitor is: the monitor moves right of it.
  auto cfg = sys.beginConfiguration();
  (*cfg)->setOrigin(v->id(), 1512, 0);
  ASSERT_TRUE((*cfg)->complete().ok());
  EXPECT_EQ(sys.display(panel)->bounds.x, 0);
  EXPECT_EQ(sys.display(v->id())->bounds.x, 1512);
  // The virtual display now spans 1512 to 1512 + 1280 = 2792, and the monitor continues from
  // there.
  EXPECT_EQ(sys.display(monitor)->bounds.x, 2792);
  // The monitor is reported as moved although the transaction never named it.
  EXPECT_NE(std::find(notices.begin(), notices.end(), std::make_pair(monitor, reconfig::kMoved)),
            notices.end());
  // A display the transaction places stays where it asked, even on another one that was placed.
  cfg = sys.beginConfiguration();
  (*cfg)->setOrigin(v->id(), 100, 0);
  (*cfg)->setOrigin(panel, 0, 0);
  ASSERT_TRUE((*cfg)->complete().ok());
  EXPECT_EQ(sys.display(v->id())->bounds.x, 100);
  EXPECT_EQ(sys.display(monitor)->bounds.x, 2792);  // overlaps nothing: stays
}

// A display given a bigger mode keeps its origin; the neighbour it now covers moves.
TEST(SimDisplaySystemTest, ADisplayGivenANewModeKeepsItsOriginAndItsNeighbourMakesRoom) {
  // Two equal panels, each 1512 points wide, so the second fits exactly left of the first at
  // -1512.
  SimDisplaySystem sys({SimDisplaySystem::defaultPanel(), SimDisplaySystem::defaultPanel()});
  const DisplayId first = 1, second = 2;
  auto cfg = sys.beginConfiguration();
  (*cfg)->setOrigin(second, -1512, 0);
  ASSERT_TRUE((*cfg)->complete().ok());
  cfg = sys.beginConfiguration();
  (*cfg)->setMode(second, {1800, 1169, 3600, 2338, 60, false});
  ASSERT_TRUE((*cfg)->complete().ok());
  // From -1512 the wider mode reaches 288, which pushes the first display to 288. As the first
  // stays main, coordinates are counted from it: it reads 0 again and the second reads -1512 - 288
  // = -1800.
  EXPECT_EQ(sys.display(second)->bounds, (PointRect{-1800, 0, 1800, 1169}));
  EXPECT_EQ(sys.display(first)->bounds.x, 0);
  EXPECT_TRUE(sys.display(first)->main);
}

// Each failure setting acts at a different point: refuse fails the creation, zeroId succeeds but
// hands out id 0, and refuseSettings fails only once the modes are applied.
TEST(SimDisplaySystemTest, HooksRefuseAndHide) {
  SimDisplaySystem sys;
  sys.setVirtualFailure(VirtualFailure::refuse);
  EXPECT_FALSE(sys.createVirtualDisplay(descriptor(100, 100)).ok());
  sys.setVirtualFailure(VirtualFailure::zeroId);
  auto zero = sys.createVirtualDisplay(descriptor(100, 100));
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ((*zero)->id(), 0u);
  sys.setVirtualFailure(VirtualFailure::refuseSettings);
  auto h = sys.createVirtualDisplay(descriptor(100, 100));
  ASSERT_TRUE(h.ok());
  EXPECT_FALSE((*h)->applySettings({false, {{100, 100, 60}}}).ok());
  // Back to normal first, since makeVirtual expects both of its steps to succeed.
  sys.setVirtualFailure(VirtualFailure::none);

  // The next two mode queries come back empty and the third shows the list, as for a display whose
  // modes appear late.
  sys.setHiddenModeLooks(2);
  auto v = makeVirtual(sys, 200, 100, false);
  EXPECT_TRUE(sys.modes(v->id()).empty());
  EXPECT_TRUE(sys.modes(v->id()).empty());
  EXPECT_FALSE(sys.modes(v->id()).empty());

  sys.setRefuseBegin(true);
  EXPECT_FALSE(sys.beginConfiguration().ok());
}

}  // namespace
}  // namespace orv::platform::sim
