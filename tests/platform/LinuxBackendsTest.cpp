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
  EXPECT_FALSE(decoders.decodes(media::VideoCodec::hevc));
  EXPECT_FALSE(decoders.decodes(media::VideoCodec::h264));
}

TEST(LinuxBackendsTest, WithoutAPulseServerTheVolumeCallsFail) {
  test::TempDir dir;
  test::ScopedEnv server("PULSE_SERVER", "unix:" + (dir / "no-such-socket").string());
  PulseSoundVolume sound;
  EXPECT_FALSE(sound.reachable());
  EXPECT_EQ(sound.defaultOutput(), "");
  EXPECT_FALSE(sound.hasMainVolume("orv_null"));
  EXPECT_EQ(sound.elementVolume("orv_null", 1), std::nullopt);
  EXPECT_FALSE(sound.setMuted("orv_null", true));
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
