// What code finds in facilities() before the program has installed a set: absent
// backends that invent nothing, never the sim set (whose library is not linked here).

#include <gtest/gtest.h>

#include "platform/Facilities.h"

namespace orv::platform {
namespace {

TEST(FacilitiesBeforeInstallTest, EveryFacilityIsAbsentAndInventsNothing) {
  Facilities& f = facilities();
  ASSERT_FALSE(f.choices.empty());
  for (const auto& line : f.choices)
    EXPECT_NE(line.find(": absent (no facilities installed)"), std::string::npos) << line;

  EXPECT_TRUE(f.displays->onlineDisplays().empty());  // no made-up panel
  EXPECT_FALSE(f.soundVolume->defaultOutput().ok());
  auto set = f.soundVolume->setMainVolume("any", 0.8F);
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error().code, base::Errc::unavailable);
  EXPECT_FALSE(f.soundVolume->mainVolume("any").ok());  // nothing echoes the write
  EXPECT_FALSE(f.backlight->devices().ok());
  EXPECT_FALSE(f.displayPower->sleepNow().ok());
  EXPECT_EQ(f.hardwareDecoders->decodes(media::VideoCodec::hevc).valueOr(true), false);
  EXPECT_FALSE(
      f.screenCapture->start(CaptureConfig({0, 0, 64, 64}, media::PixelFormat::i420), CaptureCallbacks{})
          .ok());
  EXPECT_FALSE(f.audioCapture->start(AudioCallbacks{}).ok());
  EXPECT_FALSE(f.videoCompression->createSession(CompressionSpec{}, CompressionProperties{}).ok());
  EXPECT_FALSE(f.power->watchSources([] {}).ok());
  EXPECT_FALSE(f.machine->hardwareModel().has_value());
  EXPECT_TRUE(f.networkInterfaces->list().empty());
  EXPECT_FALSE(f.updates->configured());
  EXPECT_FALSE(f.pointer->location().has_value());  // no made-up pointer
  EXPECT_FALSE(f.pointer->image().has_value());
  EXPECT_FALSE(f.pointer->warp(Point{}).ok());

  // The program's own fallbacks are kept; nothing written is stored.
  f.defaults->registerDefaults({{"visibleAsDisplay", true}});
  f.defaults->set("visibleAsDisplay", false);
  f.defaults->set("other", std::string("x"));
  EXPECT_TRUE(f.defaults->boolValue("visibleAsDisplay"));
  EXPECT_FALSE(f.defaults->optionalString("other").has_value());
}

}  // namespace
}  // namespace orv::platform
