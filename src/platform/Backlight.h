#pragma once
// The display backlights of the machine. Levels run from 0 (darkest) to 1 (brightest).
// Any thread; every call asks the system afresh.

#include <string>
#include <vector>

#include "base/Result.h"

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

  // Every backlight, in a stable order (empty on a machine without one); an error when the
  // system cannot be asked.
  virtual base::Result<std::vector<BacklightDevice>> devices() = 0;
  // The device's level; an error when it cannot be read.
  virtual base::Result<float> level(const std::string& device) = 0;
  // Sets the level (0...1, already clamped); an error when the device refused or is gone.
  virtual base::Status setLevel(const std::string& device, float level) = 0;
};

}  // namespace orv::platform
