// The Linux backends that need a service, on a machine where the service is absent: each
// answers at once with its fallback.

#include <gtest/gtest.h>

#include "platform/linux/FfmpegHardwareDecoders.h"
#include "platform/linux/PulseSoundVolume.h"
#include "platform/linux/X11Permissions.h"
#include "support/TestSupport.h"

namespace orv::platform::linux_ {
namespace {

TEST(LinuxBackendsTest, WithoutARenderNodeNothingDecodesInHardware) {
  test::TempDir dri;
  FfmpegHardwareDecoders decoders(dri.path());
  // No hardware is an answer, not a failure.
  EXPECT_EQ(decoders.decodes(media::VideoCodec::hevc).valueOr(true), false);
  EXPECT_EQ(decoders.decodes(media::VideoCodec::h264).valueOr(true), false);
}

TEST(LinuxBackendsTest, WithoutAPulseServerTheVolumeCallsFail) {
  test::TempDir dir;
  test::ScopedEnv server("PULSE_SERVER", "unix:" + (dir / "no-such-socket").string());
  PulseSoundVolume sound;
  auto reachable = sound.reachable();
  ASSERT_FALSE(reachable.ok());
  // libpulse's own words for a socket that is not there.
  EXPECT_EQ(reachable.error().text, "Connection refused");
  auto output = sound.defaultOutput();
  ASSERT_FALSE(output.ok());
  EXPECT_EQ(output.error().text, "Connection refused");
  EXPECT_FALSE(sound.hasMainVolume("orv_null"));
  EXPECT_FALSE(sound.elementVolume("orv_null", 1).ok());
  EXPECT_FALSE(sound.setMuted("orv_null", true).ok());
}

TEST(LinuxBackendsTest, X11GrantsBothPermissionsAndHasNoSettingsPage) {
  X11Permissions permissions;
  EXPECT_TRUE(permissions.hasScreenRecording());
  EXPECT_TRUE(permissions.hasAccessibility());
  auto opened = permissions.openSettings("Privacy_ScreenCapture");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().code, base::Errc::unsupported);
}

}  // namespace
}  // namespace orv::platform::linux_
