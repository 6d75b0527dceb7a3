// The program's own facilities (makeFacilities) on a machine that lacks a service: without
// an X server (no DISPLAY) and without a sound server every control gives its fall-back,
// nothing echoes a write, captures fail with their reason and the device card shows no
// made-up panel; the sound server is picked up again once it answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/Facilities.h"
#include "services/SystemControl.h"
#include "services/SystemInfo.h"
#include "support/TestSupport.h"

namespace orv::platform {
namespace {

bool chose(const Facilities& f, const std::string& prefix) {
  return std::any_of(f.choices.begin(), f.choices.end(),
                     [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

std::string allChoices(const Facilities& f) {
  std::string out;
  for (const auto& line : f.choices) out += line + "\n";
  return out;
}

// The process's environment as `env -u DISPLAY` would leave it.
Environment withoutDisplay() {
  Environment env = Environment::fromProcess();
  env.vars.erase("DISPLAY");
  return env;
}

class AbsentFacilitiesTest : public testing::Test {
 protected:
  test::TempDir dir_;
  std::optional<test::ScopedEnv> noSoundServer_{std::in_place, "PULSE_SERVER",
                                                "unix:" + (dir_ / "no-server").string()};
};

TEST_F(AbsentFacilitiesTest, WithoutXAndSoundServerEveryFacilityFallsBackAndNothingIsMadeUp) {
  test::ScopedFacilities facilities(makeFacilities(withoutDisplay()));
  const Facilities& f = *facilities;
  for (const char* line :
       {"displays: absent (no DISPLAY)", "display sleep: absent (no DISPLAY)",
        "screen capture: absent (no DISPLAY)", "volume: absent (no PulseAudio server: Connection refused)",
        "audio capture: absent (no PulseAudio server: Connection refused)"}) {
    EXPECT_TRUE(chose(f, line)) << line << " not in\n" << allChoices(f);
  }

  model::DeviceInfo card = services::SystemInfo::deviceInfo("id");
  EXPECT_EQ(card.panelWidth, 0);  // no display, so no panel: never the simulated one
  EXPECT_EQ(card.panelHeight, 0);
  EXPECT_EQ(card.panelWidthMM, services::SystemInfo::kFallbackPanelMM.first);
  EXPECT_EQ(card.panelHeightMM, services::SystemInfo::kFallbackPanelMM.second);

  EXPECT_EQ(services::SystemControl::volume(), services::SystemControl::kUnknownLevel);
  services::SystemControl::setVolume(0.8F);
  EXPECT_EQ(services::SystemControl::volume(), services::SystemControl::kUnknownLevel);  // no echo
  services::SystemControl::setMuted(true);
  EXPECT_FALSE(services::SystemControl::isMuted());
  EXPECT_EQ(services::SystemControl::defaultOutputDevice(), "");

  auto sleep = f.displayPower->sleepNow();
  ASSERT_FALSE(sleep.ok());
  EXPECT_EQ(sleep.error().text, "no DISPLAY");
  base::ManualQueue queue;
  auto screens = f.displayPower->watchScreens(queue, {});
  ASSERT_FALSE(screens.ok());
  EXPECT_EQ(screens.error().text, "no DISPLAY");
  auto screen =
      f.screenCapture->start(CaptureConfig({0, 0, 64, 64}, media::PixelFormat::i420), CaptureCallbacks{});
  ASSERT_FALSE(screen.ok());
  EXPECT_EQ(screen.error().code, base::Errc::unavailable);
  EXPECT_EQ(screen.error().text, "no DISPLAY");
  auto sound = f.audioCapture->start(AudioCallbacks{});
  ASSERT_FALSE(sound.ok());
  EXPECT_EQ(sound.error().text, "Connection refused");
  EXPECT_TRUE(f.displays->onlineDisplays().empty());
  EXPECT_FALSE(f.displays->createVirtualDisplay(VirtualDisplayDescriptor{}).ok());
}

TEST_F(AbsentFacilitiesTest, TheSoundComesBackWhenTheServerAnswers) {
  noSoundServer_.reset();
  if (std::getenv("PULSE_SERVER") == nullptr)
    GTEST_SKIP() << "no PULSE_SERVER (scripts/test starts PulseAudio)";
  noSoundServer_.emplace("PULSE_SERVER", "unix:" + (dir_ / "no-server").string());
  test::ScopedFacilities facilities(makeFacilities(withoutDisplay()));
  ASSERT_TRUE(chose(*facilities, "volume: absent")) << allChoices(*facilities);
  EXPECT_EQ(services::SystemControl::volume(), services::SystemControl::kUnknownLevel);

  noSoundServer_.reset();  // the test run's server is the one that comes back
  const float before = services::SystemControl::volume();
  services::SystemControl::setVolume(0.35F);
  EXPECT_NEAR(services::SystemControl::volume(), 0.35F, 1e-4);
  services::SystemControl::setVolume(before);
  auto stream = facilities->audioCapture->start(AudioCallbacks{});
  ASSERT_TRUE(stream.ok()) << stream.error().text;
  (*stream)->stop();
}

}  // namespace
}  // namespace orv::platform
