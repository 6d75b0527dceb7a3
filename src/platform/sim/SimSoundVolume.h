#pragma once
// A sound output in memory whose properties the test shapes: with or without a main
// volume, with the volume elements it lists, with reads or writes that fail. Every call is
// traced ("main? <dev>", "main <dev>", "set main <dev> <v>", "element <dev> <e>",
// "set element <dev> <e> <v>", "muted <dev>", "set muted <dev> <m>").

#include <map>
#include <optional>

#include "platform/SoundVolume.h"
#include "platform/sim/CallTrace.h"

namespace orv::platform::sim {

class SimSoundVolume final : public SoundVolume {
 public:
  struct Device {
    std::string name = "sim-output";
    bool hasMain = true;
    float main = 0.5F;
    bool mainReadFails = false;
    bool mainWriteFails = false;
    std::map<int, float> elements;      // element -> level; absent elements fail
    std::optional<bool> muted = false;  // nothing: the mute property cannot be read or set
  };

  SimSoundVolume();
  // nothing: no default output.
  void setDevice(std::optional<Device> device);
  std::optional<Device> device() const;

  base::Result<std::string> defaultOutput() override;
  bool hasMainVolume(const std::string& device) override;
  base::Result<float> mainVolume(const std::string& device) override;
  base::Status setMainVolume(const std::string& device, float level) override;
  base::Result<float> elementVolume(const std::string& device, int element) override;
  base::Status setElementVolume(const std::string& device, int element, float level) override;
  base::Result<bool> muted(const std::string& device) override;
  base::Status setMuted(const std::string& device, bool muted) override;

  CallTrace trace;

 private:
  Device* find(const std::string& name);  // under mutex_

  mutable std::mutex mutex_;
  std::optional<Device> device_;
};

}  // namespace orv::platform::sim
