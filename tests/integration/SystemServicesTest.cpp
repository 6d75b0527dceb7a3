// SystemInfo and SystemControl on the real services that scripts/test starts: the Xvfb
// (physical output "screen" at 1920x1080) and the PulseAudio daemon with its null sink,
// plus the XDG autostart folder of the test home. Each test restores what it changed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/Files.h"
#include "platform/Facilities.h"
#include "platform/linux/PulseSoundVolume.h"
#include "platform/linux/X11DisplayPower.h"
#include "platform/linux/X11DisplaySystem.h"
#include "platform/linux/XdgAutostart.h"
#include "services/LoginItem.h"
#include "services/SystemControl.h"
#include "services/SystemInfo.h"
#include "support/TestSupport.h"

namespace orv::services {
namespace {

// The output of a fixed command line (never built from data).
std::string run(const char* command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command, "r"), ::pclose);
  if (!pipe) return out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) out += buffer;
  return out;
}

bool hasX() { return std::getenv("DISPLAY") != nullptr; }
bool hasPulse() { return std::getenv("PULSE_SERVER") != nullptr; }

// The modes xrandr lists for the output, as (width, height).
std::vector<std::pair<long, long>> listedModes() {
  std::vector<std::pair<long, long>> modes;
  std::istringstream lines(run("xrandr --current"));
  std::string line;
  while (std::getline(lines, line)) {
    long w = 0, h = 0;
    if (line.rfind("   ", 0) == 0 && std::sscanf(line.c_str(), " %ldx%ld", &w, &h) == 2)
      modes.emplace_back(w, h);
  }
  return modes;
}

// Xvfb lists no preferred (native) mode and reports 0 x 0 mm. Its panel is then the
// largest mode without scaling: the size the server was started with (8192x4096 in
// scripts/test), not the 1920x1080 mode it was switched to; and the size in millimetres
// is the fallback.
TEST(SystemServicesTest, TheDeviceCardShowsTheXvfbPanel) {
  if (!hasX()) GTEST_SKIP() << "no DISPLAY (scripts/test starts Xvfb)";
  auto x11 = platform::linux_::X11DisplaySystem::open(std::getenv("DISPLAY"));
  ASSERT_TRUE(x11) << x11.error().text;
  test::ScopedFacilities facilities;
  facilities->displays = *x11;
  auto modes = listedModes();
  ASSERT_FALSE(modes.empty()) << run("xrandr --current");
  auto largest = *std::max_element(modes.begin(), modes.end(), [](const auto& a, const auto& b) {
    return a.first * a.second < b.first * b.second;
  });
  ASSERT_NE(run("xrandr --current").find(" 0mm x 0mm"), std::string::npos);

  model::DeviceInfo card = SystemInfo::deviceInfo(SystemInfo::installID());
  EXPECT_EQ(card.panelWidth, largest.first);
  EXPECT_EQ(card.panelHeight, largest.second);
  EXPECT_EQ(card.panelWidthMM, SystemInfo::kFallbackPanelMM.first);
  EXPECT_EQ(card.panelHeightMM, SystemInfo::kFallbackPanelMM.second);
  EXPECT_FALSE(card.id.empty());
  EXPECT_EQ(card.appVersion, SystemInfo::appVersion());
}

class PulseVolumeTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!hasPulse()) GTEST_SKIP() << "no PULSE_SERVER (scripts/test starts PulseAudio)";
    auto pulse = std::make_shared<platform::linux_::PulseSoundVolume>();
    ASSERT_TRUE(pulse->reachable());
    facilities_->soundVolume = pulse;
    before_ = SystemControl::volume();
    mutedBefore_ = SystemControl::isMuted();
  }
  void TearDown() override {
    if (!hasPulse()) return;
    SystemControl::setVolume(before_);
    SystemControl::setMuted(mutedBefore_);
  }
  test::ScopedFacilities facilities_;
  float before_ = 0;
  bool mutedBefore_ = false;
};

TEST_F(PulseVolumeTest, VolumeAndMuteRoundTripAndPactlAgrees) {
  EXPECT_EQ(SystemControl::defaultOutputDevice(), "orv_null");
  SystemControl::setVolume(0.35F);
  EXPECT_NEAR(SystemControl::volume(), 0.35F, 1e-4);
  std::string pactl = run("pactl get-sink-volume @DEFAULT_SINK@");
  EXPECT_NE(pactl.find("front-left: 22938 /  35%"), std::string::npos) << pactl;
  EXPECT_NE(pactl.find("front-right: 22938 /  35%"), std::string::npos) << pactl;

  SystemControl::setVolume(1.7F);  // clamped to 100 %
  EXPECT_NE(run("pactl get-sink-volume @DEFAULT_SINK@").find("65536 / 100%"), std::string::npos);

  SystemControl::setMuted(true);
  EXPECT_TRUE(SystemControl::isMuted());
  EXPECT_EQ(run("pactl get-sink-mute @DEFAULT_SINK@"), "Mute: yes\n");
  SystemControl::setMuted(false);
  EXPECT_FALSE(SystemControl::isMuted());
  EXPECT_EQ(run("pactl get-sink-mute @DEFAULT_SINK@"), "Mute: no\n");
}

TEST_F(PulseVolumeTest, TheMainVolumeKeepsTheBalance) {
  ASSERT_EQ(std::system("pactl set-sink-volume @DEFAULT_SINK@ 40% 20%"), 0);
  EXPECT_NEAR(SystemControl::volume(), 0.40F, 1e-4);  // the louder channel
  SystemControl::setVolume(0.8F);
  std::string pactl = run("pactl get-sink-volume @DEFAULT_SINK@");
  EXPECT_NE(pactl.find("front-left: 52429 /  80%"), std::string::npos) << pactl;
  EXPECT_NE(pactl.find("front-right: 26214 /  40%"), std::string::npos) << pactl;
}

// What sleep and wake leave behind equals what was there before: the screen saver off and
// the user's screen-saver settings untouched (set here to values of a user's own).
TEST(SystemServicesTest, DisplaySleepAndWakeFlipTheScreenSaverAndLeaveTheSettings) {
  if (!hasX()) GTEST_SKIP() << "no DISPLAY (scripts/test starts Xvfb)";
  auto power = std::make_shared<platform::linux_::X11DisplayPower>(std::getenv("DISPLAY"));
  test::ScopedFacilities facilities;
  facilities->displayPower = power;
  EXPECT_EQ(power->method(), "screen saver");  // Xvfb has no DPMS
  auto original = power->settings();
  ASSERT_TRUE(original);
  ASSERT_EQ(std::system("xset s 300 30 noblank"), 0);
  auto before = power->settings();
  ASSERT_TRUE(before);
  EXPECT_EQ(before->screenSaverTimeout, 300);
  EXPECT_EQ(before->dpmsEnabled, std::nullopt);
  EXPECT_EQ(power->asleep(), false);

  SystemControl::sleepDisplayNow();
  EXPECT_EQ(power->asleep(), true);
  SystemControl::wakeDisplay();
  EXPECT_EQ(power->asleep(), false);
  EXPECT_EQ(power->settings(), before);

  const std::string restore = "xset s " + std::to_string(original->screenSaverTimeout) + " " +
                              std::to_string(original->screenSaverInterval) +
                              (original->preferBlanking != 0 ? " blank" : " noblank");
  EXPECT_EQ(std::system(restore.c_str()), 0);
}

TEST(SystemServicesTest, TheLoginItemFileAppearsAndGoes) {
  auto autostart = std::make_shared<platform::linux_::XdgAutostart>();
  test::ScopedFacilities facilities;
  facilities->autostart = autostart;
  const auto entry = base::xdgConfigHome() / "autostart" / "orvelline.desktop";
  ASSERT_EQ(autostart->entryPath(), entry);
  ASSERT_FALSE(std::filesystem::exists(entry)) << "left over: " << entry;
  LoginItem::set(true);
  EXPECT_TRUE(LoginItem::enabled());
  std::string text = base::readTextFile(entry, 4096).valueOr("");
  EXPECT_NE(text.find("Exec=\"" + std::filesystem::read_symlink("/proc/self/exe").string() + "\"\n"),
            std::string::npos)
      << text;
  LoginItem::set(false);
  EXPECT_FALSE(LoginItem::enabled());
  EXPECT_FALSE(std::filesystem::exists(entry));
}

}  // namespace
}  // namespace orv::services
