#pragma once
// The display backlights of the machine. Levels run from 0 (darkest) to 1 (brightest).
// Any thread; every call asks the system afresh.

#include <optional>
#include <string>
#include <vector>

namespace orv::platform {

// How a backlight is driven, in the order of preference for the built-in panel: the
// firmware's interface first, then the vendor's platform driver, then the raw register.
enum class BacklightKind { firmware, platform, raw };

struct BacklightDevice {
  std::string name;
  BacklightKind kind = BacklightKind::raw;

  bool operator==(const BacklightDevice&) const = default;
};

class Backlight {
 public:
  virtual ~Backlight() = default;

  // Every backlight, in a stable order; nothing when the system cannot be asked.
  virtual std::optional<std::vector<BacklightDevice>> devices() = 0;
  // The device's level; nothing when it cannot be read.
  virtual std::optional<float> level(const std::string& device) = 0;
  // Sets the level (0...1, already clamped); false when the device refused or is gone.
  virtual bool setLevel(const std::string& device, float level) = 0;
};

}  // namespace orv::platform
