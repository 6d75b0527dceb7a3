/*
 * Checks power source, lid and sleep support against small folder trees that imitate the kernel's
 * power-supply and ACPI lid files. The backend gets no logind connection, so questions that files
 * can answer still work, while sleep watching and assertions are refused. Time comes from a
 * ManualQueue: a watch notices a changed file only when the test advances the queue to the next
 * poll.
 */
#include "platform/linux/LinuxPower.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/ManualQueue.h"
#include "support/TestSupport.h"

namespace orv::platform::linux_ {
namespace {

namespace fs = std::filesystem;

class LinuxPowerTest : public testing::Test {
 protected:
  // Overwrites the listed files and leaves the supply's others alone, so a second call changes a
  // running setup in place: BAT0 written again without a capacity keeps the earlier one.
  void supply(const std::string& name, std::map<std::string, std::string> files) {
    fs::create_directories(paths.powerSupplies / name);
    for (const auto& [file, value] : files) std::ofstream(paths.powerSupplies / name / file) << value << "\n";
  }
  void lid(const std::string& name, const std::string& state) {
    fs::create_directories(paths.lids / name);
    std::ofstream(paths.lids / name / "state") << "state:      " << state << "\n";
  }

  test::TempDir dir;
  // Member order matters: paths is built from dir, and power takes paths and a pointer to queue.
  // Destruction runs in reverse, so power is gone before the queue it polls on.
  LinuxPowerPaths paths{dir / "power_supply", dir / "lid"};
  base::ManualQueue queue;
  LinuxPower power{nullptr, paths, &queue};  // without logind
};

TEST_F(LinuxPowerTest, ProvidingSourceFromThePowerSupplies) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> supplies;
    std::optional<PowerSourceType> expected;
  };
  const Case cases[] = {
      {"no supplies (a desktop without ACPI power)", {}, std::nullopt},
      {"mains online",
       {{"AC", {{"type", "Mains"}, {"online", "1"}}}, {"BAT0", {{"type", "Battery"}}}},
       PowerSourceType::ac},
      {"mains offline, battery",
       {{"AC", {{"type", "Mains"}, {"online", "0"}}},
        {"BAT0", {{"type", "Battery"}, {"status", "Discharging"}}}},
       PowerSourceType::battery},
      {"USB-C charger",
       {{"ucsi-source-psy-1", {{"type", "USB"}, {"online", "1"}}}, {"BAT0", {{"type", "Battery"}}}},
       PowerSourceType::ac},
      {"only a mouse battery",
       {{"hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}}}},
       std::nullopt},
      {"on a UPS", {{"ups", {{"type", "UPS"}, {"online", "1"}}}}, PowerSourceType::ups},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Supplies from the previous case would otherwise still count. The folder is made again so
    // that the first case means an empty folder, not a missing one.
    fs::remove_all(paths.powerSupplies);
    fs::create_directories(paths.powerSupplies);
    for (const auto& [name, files] : c.supplies) supply(name, files);
    EXPECT_EQ(power.providingSource(), c.expected);
  }
}

TEST_F(LinuxPowerTest, LidFromAcpiWithoutLogind) {
  // Without a lid folder the answer is unknown, not open. The later calls see each new state at
  // once, without advancing the queue.
  EXPECT_EQ(power.lidClosed(), std::nullopt);
  lid("LID0", "open");
  EXPECT_EQ(power.lidClosed(), false);
  lid("LID0", "closed");
  EXPECT_EQ(power.lidClosed(), true);
}

TEST_F(LinuxPowerTest, ChangesOfSourceOrStateAreNoticedOnThePollQueue) {
  supply("AC", {{"type", "Mains"}, {"online", "1"}});
  supply("BAT0", {{"type", "Battery"}, {"status", "Charging"}, {"capacity", "50"}});
  int changes = 0;
  ASSERT_TRUE(power.watchSources([&] { ++changes; }));
  EXPECT_FALSE(power.watchSources([] {}));  // once only
  // Three polls without a notice show that the state found at the start is the baseline and is not
  // itself reported as a change.
  queue.advance(LinuxPower::kPollSeconds * 3);
  EXPECT_EQ(changes, 0);
  supply("BAT0",
         {{"type", "Battery"}, {"status", "Charging"}, {"capacity", "51"}});  // charge alone: no notice
  queue.advance(LinuxPower::kPollSeconds);
  EXPECT_EQ(changes, 0);
  // Two supplies change between polls, yet the next poll must report them as one change.
  supply("AC", {{"type", "Mains"}, {"online", "0"}});
  supply("BAT0", {{"type", "Battery"}, {"status", "Discharging"}});
  queue.advance(LinuxPower::kPollSeconds);
  EXPECT_EQ(changes, 1);
  queue.advance(LinuxPower::kPollSeconds * 5);
  EXPECT_EQ(changes, 1);
}

TEST_F(LinuxPowerTest, NoWatchWithoutPowerSupplyFolderAndNoAssertionWithoutLogind) {
  EXPECT_FALSE(power.watchSources([] {}));
  auto sleep = power.watchSleep(queue, {});
  ASSERT_FALSE(sleep.ok());
  EXPECT_EQ(sleep.error().text, "no logind");
  EXPECT_EQ(power.createAssertion("PreventUserIdleSystemSleep", "x"), std::nullopt);
  EXPECT_EQ(power.declareUserActivity("Orvelline wake"), std::nullopt);
  power.releaseAssertion(7);  // unknown: ignored
  EXPECT_EQ(power.heldAssertions(), 0u);
}

TEST(LinuxPowerLifetimeTest, AWatchEndsWithItsBackend) {
  test::TempDir dir;
  fs::create_directories(dir / "power_supply");
  base::ManualQueue queue;
  int changes = 0;
  {
    LinuxPower power{nullptr, {dir / "power_supply", dir / "lid"}, &queue};
    ASSERT_TRUE(power.watchSources([&] { ++changes; }));
    queue.advance(LinuxPower::kPollSeconds);
  }
  // Work the destroyed backend left on the queue would run here. The folder added next would count
  // as a change for a watch that had survived, and zero pending timers show that polling has
  // ended.
  queue.runPending();
  fs::create_directories(dir / "power_supply" / "AC");
  queue.advance(LinuxPower::kPollSeconds * 3);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(queue.pendingTimers(), 0u);
}

}  // namespace
}  // namespace orv::platform::linux_
