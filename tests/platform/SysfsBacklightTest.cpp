/*
 * Builds a fake backlight folder in a temporary directory and points the backend at it. Levels run
 * from 0 to 1 and are converted to and from the device's raw range through max_brightness. Device
 * names become part of a path, so reading and writing both refuse names that are not a plain
 * folder name.
 */
#include "platform/linux/SysfsBacklight.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/Files.h"
#include "support/TestSupport.h"

namespace orv::platform::linux_ {
namespace {

namespace fs = std::filesystem;

class SysfsBacklightTest : public testing::Test {
 protected:
  // Files as the kernel shows them: a number and a line feed.
  void device(const std::string& name, const std::string& type, const std::string& max,
              const std::string& now) {
    fs::create_directories(root / name);
    std::ofstream(root / name / "type") << type << "\n";
    std::ofstream(root / name / "max_brightness") << max << "\n";
    std::ofstream(root / name / "brightness") << now << "\n";
  }
  // An unreadable file gives an empty string, which fails the comparison instead of stopping the
  // test.
  std::string brightnessFile(const std::string& name) {
    return base::readTextFile(root / name / "brightness", 64).valueOr("");
  }

  // The order of these members matters: root is built from dir and the backend from root. The
  // folder itself does not exist yet; a test creates it when needed.
  test::TempDir dir;
  fs::path root = dir / "backlight";
  SysfsBacklight backlight{nullptr, root};  // no logind: writes go to the files
};

TEST_F(SysfsBacklightTest, ListsDevicesByNameWithTheirKind) {
  EXPECT_FALSE(backlight.devices().ok());  // no folder: the query fails
  fs::create_directories(root);
  // An empty folder is a successful query with no devices. The fallback holds a made-up device so
  // that a failed query cannot pass for an empty list.
  EXPECT_EQ(backlight.devices().valueOr({{"not listed"}}), std::vector<BacklightDevice>{});
  // Created out of alphabetical order, so the sorted result cannot come from the order of
  // creation.
  device("intel_backlight", "raw", "1000", "250");
  device("acpi_video0", "firmware", "15", "15");
  device("thinkpad_screen", "platform", "100", "40");
  EXPECT_EQ(backlight.devices().valueOr({}),
            (std::vector<BacklightDevice>{{"acpi_video0", BacklightKind::firmware},
                                          {"intel_backlight", BacklightKind::raw},
                                          {"thinkpad_screen", BacklightKind::platform}}));
}

TEST_F(SysfsBacklightTest, LevelIsTheActualValueOverTheMaximum) {
  device("intel_backlight", "raw", "1000", "250");
  EXPECT_FLOAT_EQ(*backlight.level("intel_backlight"), 0.25F);
  // The hardware's own reading wins over the requested value.
  std::ofstream(root / "intel_backlight" / "actual_brightness") << "500\n";
  EXPECT_FLOAT_EQ(*backlight.level("intel_backlight"), 0.5F);
  // With a maximum of 0 there is no range to divide by, so the level is an error.
  device("broken", "raw", "0", "3");
  EXPECT_FALSE(backlight.level("broken").ok());
  auto missing = backlight.level("missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().text.find("missing/max_brightness"), std::string::npos) << missing.error().text;
}

TEST_F(SysfsBacklightTest, SetLevelWritesTheRoundedRawValueAndOnlyInsideTheFolder) {
  device("intel_backlight", "raw", "1000", "250");
  // 0.3337 of 1000 is 333.7, which rounds to 334; cutting off the fraction would give 333.
  EXPECT_TRUE(backlight.setLevel("intel_backlight", 0.3337F).ok());
  EXPECT_EQ(brightnessFile("intel_backlight"), "334");
  EXPECT_TRUE(backlight.setLevel("intel_backlight", 0.0F).ok());
  EXPECT_EQ(brightnessFile("intel_backlight"), "0");
  EXPECT_FALSE(backlight.setLevel("intel_backlight", 1.5F).ok());  // callers clamp; the backend refuses
  // The fourth name leads back to the existing device, so it must be refused for its form and not
  // because nothing is found there.
  for (const char* bad : {"", ".", "..", "../backlight/intel_backlight", "a/b"}) {
    SCOPED_TRACE(bad);
    auto set = backlight.setLevel(bad, 0.5F);
    ASSERT_FALSE(set.ok());
    EXPECT_EQ(set.error().code, base::Errc::invalidInput);
    EXPECT_FALSE(backlight.level(bad).ok());
  }
  // None of the refused calls has changed the 0 written before.
  EXPECT_EQ(brightnessFile("intel_backlight"), "0");
}

}  // namespace
}  // namespace orv::platform::linux_
