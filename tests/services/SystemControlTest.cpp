/*
 * Pins which backend calls SystemControl makes, and in which order, for brightness, volume, mute,
 * display sleep and wake, and permissions. The table tests set up a device, empty the backend's
 * trace, make one call and compare the trace, and for getters the result too, so a fallback that
 * gives the right value by the wrong route still fails. Timed releases run on the scoped main
 * queue, whose clock moves when a test advances it.
 */
#include "services/SystemControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "SimSet.h"
#include "services/Log.h"
#include "support/TestSupport.h"

namespace orv::services {
namespace {

using platform::BacklightKind;
using platform::sim::SimBacklight;
using platform::sim::SimSoundVolume;
using Lines = std::vector<std::string>;

// Ordering comparisons with NaN are false, so a plain clamp to 0..1 could let it through. The
// setters have to turn it away before they touch a device.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Unlike NaN, infinity has a place in the order and clamps to 1.
constexpr float kInf = std::numeric_limits<float>::infinity();

// Describes a backlight that works in both directions unless a row says otherwise. To make one
// that refuses writes, readable has to be passed as well.
SimBacklight::Device light(std::string name, BacklightKind kind, float level, bool readable = true,
                           bool writable = true) {
  return {{std::move(name), kind}, level, readable, writable};
}

class SystemControlTest : public testing::Test {
 protected:
  test::SimSet sim;
  test::ScopedMainQueue main;
};

// The panel's backlight is chosen by kind and not by place in the list: firmware before raw,
// platform before raw. If it cannot be read, the whole list is tried and the last level that reads
// wins, so r1 at 0.3 and r2 at 0.7 give 0.7. The unreadable one appears twice in the trace, once
// as the panel and once in that second pass.
TEST_F(SystemControlTest, BrightnessTriesThePanelBacklightThenTheLastThatReads) {
  struct Case {
    const char* name;
    std::vector<SimBacklight::Device> devices;
    // When listing fails, the row's devices stay untouched, and the trace ends after "devices".
    bool listingFails;
    // 0.5 is the answer when no level can be read, whatever the cause.
    float expected;
    Lines trace;
  };
  const Case cases[] = {
      {"no backlight (a desktop)", {}, false, 0.5F, {"devices"}},
      {"listing fails", {light("x", BacklightKind::raw, 0.9F)}, true, 0.5F, {"devices"}},
      {"firmware backlight is the panel's",
       {light("intel", BacklightKind::raw, 0.3F), light("acpi", BacklightKind::firmware, 0.8F)},
       false,
       0.8F,
       {"devices", "level acpi"}},
      {"platform before raw",
       {light("a", BacklightKind::raw, 0.2F), light("b", BacklightKind::platform, 0.6F)},
       false,
       0.6F,
       {"devices", "level b"}},
      {"unreadable panel: the last readable one wins",
       {light("f", BacklightKind::firmware, 0.9F, false), light("r1", BacklightKind::raw, 0.3F),
        light("r2", BacklightKind::raw, 0.7F)},
       false,
       0.7F,
       {"devices", "level f", "level f", "level r1", "level r2"}},
      {"nothing reads",
       {light("f", BacklightKind::firmware, 0.9F, false)},
       false,
       0.5F,
       {"devices", "level f", "level f"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.backlight->setDevices(c.devices);
    sim.backlight->setListingFails(c.listingFails);
    // Drops what earlier steps recorded, so that the trace compared below belongs to this one
    // call.
    sim.backlight->trace.take();
    EXPECT_FLOAT_EQ(SystemControl::brightness(), c.expected);
    EXPECT_EQ(sim.backlight->trace.take(), c.trace);
  }
}

TEST_F(SystemControlTest, SetBrightnessClampsAndFallsBackToEveryBacklight) {
  struct Case {
    const char* name;
    // Clamped to 0..1 before it reaches a backlight: 1.7 arrives as 1 and -0.2 as 0. NaN leaves an
    // empty trace, so it is rejected even before the devices are listed.
    float level;
    std::vector<SimBacklight::Device> devices;
    bool listingFails;
    Lines trace;
  };
  // In the row where the panel refuses, f is asked for 0.4 as the panel, then again in the pass
  // over the whole list, and its second refusal does not keep r from being set.
  const Case cases[] = {
      {"above 1 sets 1",
       1.7F,
       {light("acpi", BacklightKind::firmware, 0.5F)},
       false,
       {"devices", "set acpi 1"}},
      {"below 0 sets 0",
       -0.2F,
       {light("acpi", BacklightKind::firmware, 0.5F)},
       false,
       {"devices", "set acpi 0"}},
      {"infinity sets 1",
       kInf,
       {light("acpi", BacklightKind::firmware, 0.5F)},
       false,
       {"devices", "set acpi 1"}},
      {"NaN changes nothing", kNaN, {light("acpi", BacklightKind::firmware, 0.5F)}, false, {}},
      {"panel refuses: every backlight",
       0.4F,
       {light("f", BacklightKind::firmware, 0.5F, true, false), light("r", BacklightKind::raw, 0.5F)},
       false,
       {"devices", "set f 0.4", "set f 0.4", "set r 0.4"}},
      {"no backlight does nothing", 0.4F, {}, false, {"devices"}},
      {"listing fails does nothing", 0.4F, {light("r", BacklightKind::raw, 0.5F)}, true, {"devices"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.backlight->setDevices(c.devices);
    sim.backlight->setListingFails(c.listingFails);
    sim.backlight->trace.take();
    SystemControl::setBrightness(c.level);
    EXPECT_EQ(sim.backlight->trace.take(), c.trace);
  }
}

// The main volume is asked for first, and element 1 stands in when there is none or it cannot be
// read. If that fails too, the result is 0.5.
TEST_F(SystemControlTest, VolumeReadsTheMainVolumeThenTheFirstChannel) {
  struct Case {
    const char* name;
    std::optional<SimSoundVolume::Device> device;
    float expected;
    Lines trace;
  };
  SimSoundVolume::Device withMain{.main = 0.7F, .elements = {}};
  // The two channels differ so that the source shows: 0.3 is channel 1, while an average would
  // give 0.6 and the last channel 0.9.
  SimSoundVolume::Device channelsOnly{.hasMain = false, .elements = {{1, 0.3F}, {2, 0.9F}}};
  // Here the main volume exists but fails on reading, so the trace shows the attempt before the
  // step to element 1.
  SimSoundVolume::Device mainUnreadable{.mainReadFails = true, .elements = {{1, 0.25F}}};
  SimSoundVolume::Device nothing{.hasMain = false, .elements = {}};
  const Case cases[] = {
      {"main volume", withMain, 0.7F, {"main? sim-output", "main sim-output"}},
      {"channel 1, not element 0", channelsOnly, 0.3F, {"main? sim-output", "element sim-output 1"}},
      {"main read fails",
       mainUnreadable,
       0.25F,
       {"main? sim-output", "main sim-output", "element sim-output 1"}},
      {"nothing reads", nothing, 0.5F, {"main? sim-output", "element sim-output 1"}},
      {"no output device", std::nullopt, 0.5F, {"main? ", "element  1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.sound->setDevice(c.device);
    sim.sound->trace.take();
    EXPECT_FLOAT_EQ(SystemControl::volume(), c.expected);
    EXPECT_EQ(sim.sound->trace.take(), c.trace);
  }
}

// A main volume that takes the level ends the call. Otherwise elements 0, 1 and 2 are written in
// turn without asking which of them exist.
TEST_F(SystemControlTest, SetVolumeWritesTheMainVolumeElseElementsZeroOneAndTwo) {
  struct Case {
    const char* name;
    SimSoundVolume::Device device;
    float level;
    Lines trace;
  };
  SimSoundVolume::Device withMain{};
  // Has no element 0, so the first of the three writes fails and the other two must still follow.
  SimSoundVolume::Device channelsOnly{.hasMain = false, .elements = {{1, 0.5F}, {2, 0.5F}}};
  // Has element 0 alone, the reverse case: the writes to 1 and 2 are tried even after 0 could take
  // the level.
  SimSoundVolume::Device mainRefuses{.mainWriteFails = true, .elements = {{0, 0.5F}}};
  const Case cases[] = {
      {"main volume", withMain, 0.35F, {"main? sim-output", "set main sim-output 0.35"}},
      {"per channel",
       channelsOnly,
       0.35F,
       {"main? sim-output", "set element sim-output 0 0.35", "set element sim-output 1 0.35",
        "set element sim-output 2 0.35"}},
      {"main refuses",
       mainRefuses,
       0.6F,
       {"main? sim-output", "set main sim-output 0.6", "set element sim-output 0 0.6",
        "set element sim-output 1 0.6", "set element sim-output 2 0.6"}},
      {"below 0 sets 0", withMain, -0.2F, {"main? sim-output", "set main sim-output 0"}},
      {"above 1 sets 1", withMain, 1.7F, {"main? sim-output", "set main sim-output 1"}},
      {"NaN changes nothing", withMain, kNaN, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.sound->setDevice(c.device);
    sim.sound->trace.take();
    SystemControl::setVolume(c.level);
    EXPECT_EQ(sim.sound->trace.take(), c.trace);
  }
  // Every channel took the level, and the failed element 0 did not stop the others.
  sim.sound->setDevice(channelsOnly);
  SystemControl::setVolume(0.35F);
  // The failed write has not created an element 0. The getter below then reads the new level back
  // through channel 1.
  EXPECT_EQ(sim.sound->device()->elements, (std::map<int, float>{{1, 0.35F}, {2, 0.35F}}));
  EXPECT_FLOAT_EQ(SystemControl::volume(), 0.35F);
}

TEST_F(SystemControlTest, MuteRoundTripsAndIsFalseWhenUnknown) {
  SystemControl::setMuted(true);
  EXPECT_TRUE(SystemControl::isMuted());
  SystemControl::setMuted(false);
  EXPECT_FALSE(SystemControl::isMuted());
  // First a device whose mute state is unknown, then no device at all. Both read as not muted.
  sim.sound->setDevice(SimSoundVolume::Device{.elements = {}, .muted = std::nullopt});
  EXPECT_FALSE(SystemControl::isMuted());
  sim.sound->setDevice(std::nullopt);
  EXPECT_FALSE(SystemControl::isMuted());
  EXPECT_EQ(SystemControl::defaultOutputDevice(), "");
}

TEST_F(SystemControlTest, EachWakeHoldsItsOwnAssertionForFiveSeconds) {
  SystemControl::sleepDisplayNow();
  EXPECT_TRUE(sim.displayPower->asleep());
  SystemControl::wakeDisplay();
  EXPECT_FALSE(sim.displayPower->asleep());
  // Puts the wakes one second apart, at 0 s and 1 s, so that their releases can be told apart.
  main->advance(1.0);
  SystemControl::wakeDisplay();
  // The second wake is passed on although the display is already awake.
  EXPECT_EQ(sim.displayPower->trace.lines(), (Lines{"sleep", "wake", "wake"}));
  auto held = sim.power->held();
  ASSERT_EQ(held.size(), 2u);
  for (const auto& [id, a] : held)
    EXPECT_EQ(a, (platform::sim::SimPower::Assertion{"UserActivity", "Orvelline wake"}));
  // The first entry is taken to be the older assertion, which needs ids that grow from one wake to
  // the next.
  const platform::AssertionId first = held.begin()->first;
  const platform::AssertionId second = std::next(held.begin())->first;

  // The clock is now at 4.9 s, just short of the first release. A second wake that replaced or
  // extended the first assertion would show up in these counts.
  main->advance(3.9);
  EXPECT_EQ(sim.power->held().size(), 2u);
  main->advance(0.1);  // 5 s after the first wake
  EXPECT_EQ(sim.power->released(), (std::vector<platform::AssertionId>{first}));
  // At 6 s the second assertion has had its own five seconds.
  main->advance(1.0);
  EXPECT_EQ(sim.power->released(), (std::vector<platform::AssertionId>{first, second}));
  EXPECT_TRUE(sim.power->held().empty());
}

TEST_F(SystemControlTest, AWakeWhoseAssertionFailedReleasesNothing) {
  sim.power->setAssertionsFail(true);
  SystemControl::wakeDisplay();
  // Well past the five seconds, so a release that had been scheduled would have run by now.
  main->advance(10);
  EXPECT_TRUE(sim.power->released().empty());
  // Without an assertion no release timer is left behind, yet the display was still woken.
  EXPECT_EQ(main->pendingTimers(), 0u);
  EXPECT_EQ(sim.displayPower->trace.lines(), (Lines{"wake"}));
}

TEST_F(SystemControlTest, PermissionsAskTheSystemAndAPaneThatCannotOpenIsLogged) {
  // Screen recording is refused while accessibility keeps its default, so the two answers must
  // come from separate questions.
  sim.permissions->setScreenRecording(false);
  EXPECT_FALSE(SystemControl::hasScreenRecording());
  EXPECT_TRUE(SystemControl::hasAccessibility());
  SystemControl::requestScreenRecording();
  SystemControl::requestAccessibility();
  SystemControl::openPrivacyPane("Privacy_ScreenCapture");
  // Requests and a pane that opened write nothing to the log.
  EXPECT_TRUE(sim.systemLog->lines().empty());
  sim.permissions->setOpens(false);
  SystemControl::openPrivacyPane("Privacy_Accessibility");
  // The pane that could not open is in the trace as well: the attempt was made, and just its
  // failure was logged.
  EXPECT_EQ(sim.permissions->trace.lines(),
            (Lines{"request screen", "request accessibility", "open Privacy_ScreenCapture",
                   "open Privacy_Accessibility"}));
  EXPECT_EQ(
      sim.systemLog->lines(),
      (Lines{
          "Orvelline: Datenschutz-Einstellungen nicht geöffnet (Privacy_Accessibility): no settings page in "
          "the simulation"}));
}

}  // namespace
}  // namespace orv::services
