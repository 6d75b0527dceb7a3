#pragma once
// Volume and mute of PulseAudio sinks (PipeWire's pulse server answers the same). The
// server is the one $PULSE_SERVER names, else the user's. One connection is kept and
// opened again after it broke; calls are serialised by a lock and each waits at most
// two seconds for the server.
//
// Levels map linearly onto the sink volume: 1 is 100 % (PA_VOLUME_NORM), as pactl and the
// desktops' sliders show it; a sink amplified above 100 % reads as 1. The main volume is
// the loudest channel, and setting it scales every channel so that the balance stays.

#include <memory>
#include <mutex>

#include "platform/SoundVolume.h"

namespace orv::platform::linux_ {

namespace internal {
class PulseConnection;
}

class PulseSoundVolume final : public SoundVolume {
 public:
  PulseSoundVolume();
  ~PulseSoundVolume() override;

  // True when a server answers now (used once at start-up to pick the backend).
  bool reachable();

  std::string defaultOutput() override;
  bool hasMainVolume(const std::string& device) override;
  std::optional<float> mainVolume(const std::string& device) override;
  bool setMainVolume(const std::string& device, float level) override;
  std::optional<float> elementVolume(const std::string& device, int element) override;
  bool setElementVolume(const std::string& device, int element, float level) override;
  std::optional<bool> muted(const std::string& device) override;
  bool setMuted(const std::string& device, bool muted) override;

 private:
  internal::PulseConnection* connection();  // under mutex_; nullptr when no server answers

  std::mutex mutex_;
  std::unique_ptr<internal::PulseConnection> connection_;
};

}  // namespace orv::platform::linux_
