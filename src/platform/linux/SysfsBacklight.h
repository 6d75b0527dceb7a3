#pragma once
// Backlights of /sys/class/backlight. Levels are read from the device's files; they are
// set through logind's SetBrightness, which lets the user of the active session set them
// without root, and written to the device's file directly where logind refuses (a root
// process, a machine without logind). The root and logind can be replaced for tests.

#include <filesystem>
#include <memory>

#include "platform/Backlight.h"

namespace orv::platform::linux_ {

class Logind;

class SysfsBacklight final : public Backlight {
 public:
  explicit SysfsBacklight(std::shared_ptr<Logind> logind,
                          std::filesystem::path root = "/sys/class/backlight");

  // Sorted by name; an error when the folder cannot be listed (a machine without it).
  base::Result<std::vector<BacklightDevice>> devices() override;
  // actual_brightness (else brightness) over max_brightness.
  base::Result<float> level(const std::string& device) override;
  // The level times max_brightness, rounded.
  base::Status setLevel(const std::string& device, float level) override;

 private:
  base::Result<std::filesystem::path> deviceDir(const std::string& device) const;

  std::shared_ptr<Logind> logind_;
  std::filesystem::path root_;
};

}  // namespace orv::platform::linux_
