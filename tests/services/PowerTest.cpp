/*
 * Runs the power services against the simulated backends: an assertion tied to an object's
 * lifetime, the mains and lid state with its change handlers, and the login item. Tests script
 * SimPower and then read back what it holds, has released or was asked to watch. Change handlers
 * wait on the scoped main queue until a test calls runPending.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "SimSet.h"
#include "services/Log.h"
#include "services/LoginItem.h"
#include "services/PowerAssertion.h"
#include "services/PowerState.h"
#include "support/TestSupport.h"

namespace orv::services {
namespace {

using platform::PowerSourceType;
using platform::sim::SimPower;

class PowerTest : public testing::Test {
 protected:
  // The captured system log is already installed by the sim member, so just the file has to be
  // redirected.
  void SetUp() override { Log::setFile(dir / "Orvelline.log"); }

  test::TempDir dir;
  test::SimSet sim;
  test::ScopedMainQueue main;
};

TEST_F(PowerTest, AnAssertionIsHeldExactlyAsLongAsItsObjectLives) {
  std::optional<PowerAssertion> keepAwake =
      PowerAssertion::preventSystemSleep("Orvelline überträgt den Bildschirm");
  auto held = sim.power->held();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held.begin()->second,
            (SimPower::Assertion{"PreventUserIdleSystemSleep", "Orvelline überträgt den Bildschirm"}));
  const platform::AssertionId id = held.begin()->first;

  // Handing it over keeps it; only the last owner releases it, once.
  std::optional<PowerAssertion> other = std::move(keepAwake);
  // A moved-from optional still contains its object, so this destroys an assertion that was handed
  // over. It must release nothing.
  keepAwake.reset();
  EXPECT_EQ(sim.power->held().size(), 1u);
  // Assigning over a live assertion releases the old id, while the new one stays held.
  other = PowerAssertion("PreventUserIdleSystemSleep", "zweite");
  EXPECT_EQ(sim.power->released(), (std::vector<platform::AssertionId>{id}));
  other.reset();
  EXPECT_EQ(sim.power->released().size(), 2u);
  EXPECT_TRUE(sim.power->held().empty());
}

TEST_F(PowerTest, AnAssertionThatFailedReleasesNothing) {
  sim.power->setAssertionsFail(true);
  { PowerAssertion failed = PowerAssertion::preventSystemSleep("x"); }
  EXPECT_TRUE(sim.power->released().empty());
}

TEST_F(PowerTest, MainsAndLidFallBackToMainsAndOpen) {
  struct Case {
    std::optional<PowerSourceType> source;
    bool onAC;
  };
  // A UPS counts as not being on mains, like a battery, while an unknown source counts as mains.
  for (const Case& c : {Case{PowerSourceType::ac, true}, Case{PowerSourceType::battery, false},
                        Case{PowerSourceType::ups, false}, Case{std::nullopt, true}}) {
    sim.power->setSource(c.source);
    EXPECT_EQ(PowerState::onAC(), c.onAC);
  }
  for (auto [lid, closed] :
       {std::pair{std::optional<bool>{}, false}, std::pair{std::optional<bool>{true}, true},
        std::pair{std::optional<bool>{false}, false}}) {
    sim.power->setLid(lid);
    EXPECT_EQ(PowerState::lidClosed(), closed);
  }
}

TEST_F(PowerTest, HandlersRunInOrderOnTheMainQueueAndAFailedStartIsRetried) {
  // The handlers are not taken back here, so they share ownership of the vector and cannot outlive
  // it.
  auto calls = std::make_shared<std::vector<int>>();
  sim.power->failWatches(1);
  PowerState::observe([calls] { calls->push_back(1); });
  EXPECT_EQ(sim.power->watchCalls(), 1);
  sim.power->changeSources();  // no source yet
  main->runPending();
  EXPECT_TRUE(calls->empty());

  // Registering another handler retries the failed start. Handler 1 was kept despite the failure
  // and runs first below.
  PowerState::observe([calls] { calls->push_back(2); });
  PowerState::observe([calls] { calls->push_back(3); });
  EXPECT_EQ(sim.power->watchCalls(), 2);  // started by the second call, not again by the third

  sim.power->changeSources();
  EXPECT_TRUE(calls->empty());  // handlers run on the main queue, not on the backend's thread
  main->runPending();
  EXPECT_EQ(*calls, (std::vector<int>{1, 2, 3}));
  sim.power->changeSources();
  main->runPending();
  EXPECT_EQ(calls->size(), 6u);
}

TEST_F(PowerTest, LoginItemLogsTheOutcome) {
  LoginItem::set(true);
  EXPECT_TRUE(LoginItem::enabled());
  sim.autostart->setFailure("Zugriff verweigert");
  // The refused change leaves the login item enabled, and the log line carries the backend's
  // reason.
  LoginItem::set(false);
  EXPECT_TRUE(LoginItem::enabled());
  EXPECT_EQ(sim.systemLog->lines(),
            (std::vector<std::string>{
                "Orvelline: Beim Anmelden starten: true",
                "Orvelline: Beim Anmelden starten (false) fehlgeschlagen: Zugriff verweigert"}));
}

}  // namespace
}  // namespace orv::services
