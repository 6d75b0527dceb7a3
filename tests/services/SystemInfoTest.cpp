/*
 * Checks what a machine reports about itself, from the stored id to the device card that gathers
 * the other facts. In the fixture's tests a SimSet stands in for the platform, and each test
 * changes one part of it (defaults, machine facts, decoders, displays) and then calls the static
 * SystemInfo methods, which answer from the state at the time of the call. Tests with several
 * situations put them in a table and give the whole table row to the simulation, so no row depends
 * on the one before. The test with several processes does without the fixture, because its
 * children need a real defaults file.
 */
#include "services/SystemInfo.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include "SimSet.h"
#include "platform/linux/JsonFileDefaults.h"
#include "support/ChildProcess.h"
#include "support/TestSupport.h"

namespace orv::services {
namespace {

using Values = platform::sim::SimMachineFacts::Values;
using platform::DisplayMode;
using platform::sim::SimDisplaySystem;
using platform::sim::SimPanel;

// The first mode becomes the current one, so `modes` must hold at least one: front() of an empty
// vector is undefined. Tests that don't look at the physical size leave it at 500 x 300 mm.
SimPanel panel(std::string name, bool builtIn, std::vector<DisplayMode> modes, double mmW = 500,
               double mmH = 300) {
  SimPanel p;
  p.name = std::move(name);
  p.builtIn = builtIn;
  // Has to come before the move below, which leaves `modes` without a usable front().
  p.mode = modes.front();
  p.modes = std::move(modes);
  p.widthMM = mmW;
  p.heightMM = mmH;
  return p;
}

class SystemInfoTest : public testing::Test {
 protected:
  // Built anew for each test, as googletest makes a fixture object per test, so an id or a display
  // set in one test is not seen in the next.
  test::SimSet sim;
};

TEST_F(SystemInfoTest, InstallIDIsCreatedOnceAsAnUpperCaseUUID) {
  std::string id = SystemInfo::installID();
  // The third group must begin with 4 and the fourth with 8, 9, A or B, the marks of a random
  // UUID. regex_match covers the whole string, so a lower-case digit or a character too many
  // fails.
  EXPECT_TRUE(
      std::regex_match(id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
      << id;
  EXPECT_EQ(SystemInfo::installID(), id);
  // The id must also be in the store, or the next launch would make another one.
  EXPECT_EQ(sim.defaults->stringValue("installID"), id);
  // A stored id is returned as it is.
  sim.defaults->set("installID", std::string("8C1E5A0B-2D4F-4E6A-9B3C-1F2E3D4C5B6A"));
  // By now the first id has been handed out twice, so this also shows that no copy kept in the
  // process wins over the store.
  EXPECT_EQ(SystemInfo::installID(), "8C1E5A0B-2D4F-4E6A-9B3C-1F2E3D4C5B6A");
}

TEST_F(SystemInfoTest, ThreadsAskingFirstAtOnceGetOneID) {
  constexpr int kThreads = 16;
  for (int round = 0; round < 20; ++round) {
    // Puts each round back to a first launch. Many rounds are run because a race shows only in
    // some interleavings.
    sim.defaults->remove("installID");
    std::vector<std::string> seen(kThreads);
    std::vector<std::thread> threads;
    // Holds the threads back until all of them exist. Without it the first ones could be done
    // before the last ones start, and the calls would not overlap.
    std::atomic<bool> go{false};
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        while (!go) std::this_thread::yield();
        // Each thread writes an element of its own in a vector that no longer grows, so no lock is
        // needed.
        seen[static_cast<std::size_t>(t)] = SystemInfo::installID();
      });
    }
    go = true;
    for (auto& t : threads) t.join();
    // The set folds equal ids together: size 1 means that all 16 threads got the same one. The
    // next check makes sure it is also the one that stayed in the store.
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 1u) << "round " << round;
    EXPECT_EQ(sim.defaults->stringValue("installID"), seen[0]);
  }
}

// Processes starting at once on a fresh account share one defaults file: one id for all.
TEST(SystemInfoProcesses, ProcessesAskingFirstAtOnceGetOneID) {
  constexpr int kProcesses = 4;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // A new directory per round, so no defaults file exists yet. It is declared before the
    // children and therefore destroyed after them, also when an ASSERT leaves the function early.
    test::TempDir dir;
    const std::string file = (dir / "defaults.json").string();
    std::vector<std::unique_ptr<test::ChildProcess>> children;
    for (int i = 0; i < kProcesses; ++i) {
      children.push_back(std::make_unique<test::ChildProcess>(
          std::vector<std::string>{test::testHelper(), "install-id", file}));
    }
    // Only after all children have been created, so that their first questions fall close
    // together.
    for (auto& child : children) child->release();
    std::set<std::string> ids;
    for (auto& child : children) {
      auto outcome = child->wait();
      ASSERT_EQ(outcome.exitStatus, 0);
      ids.insert(outcome.output);
    }
    ASSERT_EQ(ids.size(), 1u);
    platform::linux_::JsonFileDefaults stored(file);
    // The helper prints the id with a line break, hence the added "\n". A new JsonFileDefaults
    // reads what the children left on disk.
    EXPECT_EQ(stored.stringValue("installID") + "\n", *ids.begin());
  }
}

TEST_F(SystemInfoTest, VersionTextHasTheBuildInParenthesesWhenThereIsOne) {
  EXPECT_EQ(SystemInfo::versionText("2.0", ""), "2.0");
  EXPECT_EQ(SystemInfo::versionText("2.0", "15"), "2.0 (15)");
  // An empty version becomes "0.1"; an empty build leaves no parentheses behind.
  EXPECT_EQ(SystemInfo::versionText("", ""), "0.1");
  EXPECT_EQ(SystemInfo::appVersion(), SystemInfo::versionText(ORV_APP_VERSION, ORV_APP_BUILD));
}

TEST_F(SystemInfoTest, ModelAndNamesFallBackInOrder) {
  struct Case {
    const char* name;
    // In order: model, firmware name, computer name, host name. nullopt means that the system
    // doesn't know the fact.
    Values values;
    std::string model, marketing, computer;
  };
  // Strings with zero bytes are given with their length, since a plain literal would end at the
  // first one: 27 characters and two zero bytes make 29. For the computer name an empty text
  // counts as missing, so "" with the host name "host" gives "host", and with neither known the
  // answer is "localhost".
  const Case cases[] = {
      {"firmware name without its trailing zero bytes",
       {"MacBookPro18,1", std::string("MacBook Pro (14-inch, 2021)\0\0", 29), "Annas Rechner", "anna"},
       "MacBookPro18,1",
       "MacBook Pro (14-inch, 2021)",
       "Annas Rechner"},
      {"only zero bytes fall through to the table",
       {"iMac20,2", std::string("\0\0\0", 3), std::nullopt, "atelier"},
       "iMac20,2",
       "iMac (Retina 5K, 27-inch, 2020)",
       "atelier"},
      {"no firmware name: the table",
       {"iMacPro1,1", std::nullopt, "", "host"},
       "iMacPro1,1",
       "iMac Pro (2017)",
       "host"},
      {"nothing known",
       {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
       "Mac",
       "MacBook",
       "localhost"},
      {"a laptop model outside the table: its kind",
       {"MacBookPro18,1", std::nullopt, "a", "b"},
       "MacBookPro18,1",
       "MacBook",
       "a"},
      {"a studio", {"Mac14,13", std::nullopt, "a", "b"}, "Mac14,13", "Mac Studio", "a"},
      {"an unknown machine", {"20XW0055GE", std::nullopt, "a", "b"}, "20XW0055GE", "Mac", "a"},
      {"model text ends at its first zero byte; bad UTF-8 is replaced",
       {std::string("Gerät\xff\0rest", 11), "ThinkPad X1 Carbon Gen 9", "B\xc3\xbcro", "b"},
       "Gerät\xEF\xBF\xBD",
       "ThinkPad X1 Carbon Gen 9",
       "Büro"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.machine->set(c.values);
    EXPECT_EQ(SystemInfo::hwModel(), c.model);
    EXPECT_EQ(SystemInfo::marketingName(), c.marketing);
    EXPECT_EQ(SystemInfo::computerName(), c.computer);
  }
}

TEST_F(SystemInfoTest, HevcOnlyWhenDecodedInHardware) {
  EXPECT_EQ(SystemInfo::hardwareDecoders(), (std::vector<std::string>{"h264"}));
  sim.decoders->setHevc(true);
  // The order is part of the result: hevc comes before h264.
  EXPECT_EQ(SystemInfo::hardwareDecoders(), (std::vector<std::string>{"hevc", "h264"}));
}

TEST_F(SystemInfoTest, ThePrimaryDisplayIsTheBuiltInPanelElseTheMainDisplay) {
  // A mode is width and height in points, then in pixels, then the refresh rate and whether it is
  // the panel's native mode.
  const DisplayMode uhd{3840, 2160, 3840, 2160, 60, true};
  const DisplayMode fhd{1920, 1080, 1920, 1080, 60, true};
  struct Case {
    const char* name;
    std::vector<SimPanel> panels;
    // Ids count the panels from 1 in list order: with the external monitor first, the built-in
    // panel is 2 and still wins.
    platform::DisplayId expected;
  };
  const Case cases[] = {
      {"a laptop alone", {SimDisplaySystem::defaultPanel()}, 1},
      {"a laptop with an external main display",
       {panel("LG", false, {uhd}), SimDisplaySystem::defaultPanel()},
       2},
      {"a desktop with two monitors", {panel("A", false, {uhd}), panel("B", false, {fhd})}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.scope->displays = std::make_shared<SimDisplaySystem>(c.panels);
    EXPECT_EQ(SystemInfo::primaryDisplayID(), c.expected);
  }
}

TEST_F(SystemInfoTest, NativePixelsPreferTheLargestNativeModeThenTheLargestUnscaledOne) {
  struct Case {
    const char* name;
    std::vector<DisplayMode> modes;  // the first is the current one
    std::pair<std::int64_t, std::int64_t> expected;
  };
  // The tie is exact: 1600 x 1200 and 1920 x 1000 are both 1,920,000 pixels. In the third case the
  // HiDPI mode has the most pixels, 2560 x 1440, but shows only 1280 x 720 points and so counts as
  // scaled.
  const Case cases[] = {
      {"the built-in panel's native mode, not its current HiDPI one",
       SimDisplaySystem::defaultPanel().modes,
       {3024, 1964}},
      {"of equal native areas the first",
       {{1600, 1200, 1600, 1200, 60, true}, {1920, 1000, 1920, 1000, 60, true}},
       {1600, 1200}},
      {"no native mode: the largest without scaling, not the HiDPI one",
       {{1280, 720, 2560, 1440, 60, false},
        {1920, 1080, 1920, 1080, 60, false},
        {1280, 720, 1280, 720, 60, false}},
       {1920, 1080}},
      {"only scaled modes: the current size", {{1280, 720, 2560, 1440, 60, false}}, {2560, 1440}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.scope->displays = std::make_shared<SimDisplaySystem>(std::vector{panel("P", true, c.modes)});
    EXPECT_EQ(SystemInfo::nativePixels(1), c.expected);
  }
  // An unknown display gives 0 x 0 instead of an error.
  EXPECT_EQ(SystemInfo::nativePixels(99), (std::pair<std::int64_t, std::int64_t>{0, 0}));
}

TEST_F(SystemInfoTest, TheCardCarriesThisMachinesFacts) {
  sim.machine->set({"iMac20,2", std::nullopt, "Atelier", "atelier"});
  sim.decoders->setHevc(true);
  model::DeviceInfo card = SystemInfo::deviceInfo("ID-1");
  // No display is set here, so the pixels and millimetres are those of the simulation's default
  // panel. The id is the one passed in, not the stored one.
  EXPECT_EQ(card, (model::DeviceInfo{"ID-1", "Atelier", "iMac20,2", "iMac (Retina 5K, 27-inch, 2020)", 3024,
                                     1964, 302, 196, SystemInfo::appVersion(),
                                     std::vector<std::string>{"hevc", "h264"}, std::nullopt}));
}

TEST_F(SystemInfoTest, APanelWithoutAKnownSizeGetsTheFallbackSize) {
  const DisplayMode fhd{1920, 1080, 1920, 1080, 60, true};
  // A width under 50 mm makes the whole size unknown: with 49.9 x 300 the plausible height is
  // given up too, and both sides come from the fallback of 597 x 336. The pixels are not touched.
  for (auto [mmW, mmH] : {std::pair{0.0, 0.0}, std::pair{49.9, 300.0}, std::pair{0.0, 280.0}}) {
    sim.scope->displays = std::make_shared<SimDisplaySystem>(std::vector{panel("X", false, {fhd}, mmW, mmH)});
    auto card = SystemInfo::deviceInfo("x");
    EXPECT_EQ(card.panelWidthMM, 597);
    EXPECT_EQ(card.panelHeightMM, 336);
    EXPECT_EQ(card.panelWidth, 1920);
  }
  // Exactly 50 is accepted, and the height of 20 passes with it: the limit applies to the width
  // alone.
  sim.scope->displays = std::make_shared<SimDisplaySystem>(std::vector{panel("Y", false, {fhd}, 50, 20)});
  EXPECT_EQ(SystemInfo::deviceInfo("y").panelWidthMM, 50);
  EXPECT_EQ(SystemInfo::deviceInfo("y").panelHeightMM, 20);
}

}  // namespace
}  // namespace orv::services
