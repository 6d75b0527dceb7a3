#pragma once
// Volume and mute of the sound output. Levels run from 0 (silent) to 1 (the device's full,
// unamplified volume). An output device is named by a text; "" is no device. Any thread;
// every call asks the sound system afresh.

#include <optional>
#include <string>

namespace orv::platform {

class SoundVolume {
 public:
  virtual ~SoundVolume() = default;

  // The output that sound goes to by default; "" when there is none or it cannot be asked.
  virtual std::string defaultOutput() = 0;

  // Whether the device has one volume for all its channels that keeps their balance.
  virtual bool hasMainVolume(const std::string& device) = 0;
  virtual std::optional<float> mainVolume(const std::string& device) = 0;
  virtual bool setMainVolume(const std::string& device, float level) = 0;

  // One element of the device's volume: 0 is all channels at once, 1 the first channel,
  // 2 the second, and so on. Nothing or false when the device has no such element.
  virtual std::optional<float> elementVolume(const std::string& device, int element) = 0;
  virtual bool setElementVolume(const std::string& device, int element, float level) = 0;

  virtual std::optional<bool> muted(const std::string& device) = 0;
  virtual bool setMuted(const std::string& device, bool muted) = 0;
};

}  // namespace orv::platform
