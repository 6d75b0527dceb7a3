#pragma once
// Volume and mute of the sound output. Levels run from 0 (silent) to 1 (the device's full,
// unamplified volume). An output device is named by a text. Any thread; every call asks
// the sound system afresh. Errors carry the sound system's own words.

#include <string>

#include "base/Result.h"

namespace orv::platform {

class SoundVolume {
 public:
  virtual ~SoundVolume() = default;

  // The output that sound goes to by default; an error when there is none or the sound
  // system cannot be asked.
  virtual base::Result<std::string> defaultOutput() = 0;

  // Whether the device has one volume for all its channels that keeps their balance
  // (false also for a device that cannot be asked).
  virtual bool hasMainVolume(const std::string& device) = 0;
  virtual base::Result<float> mainVolume(const std::string& device) = 0;
  virtual base::Status setMainVolume(const std::string& device, float level) = 0;

  // One element of the device's volume: 0 is all channels at once, 1 the first channel,
  // 2 the second, and so on. An error when the device has no such element.
  virtual base::Result<float> elementVolume(const std::string& device, int element) = 0;
  virtual base::Status setElementVolume(const std::string& device, int element, float level) = 0;

  virtual base::Result<bool> muted(const std::string& device) = 0;
  virtual base::Status setMuted(const std::string& device, bool muted) = 0;
};

}  // namespace orv::platform
