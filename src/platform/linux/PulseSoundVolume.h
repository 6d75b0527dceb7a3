#pragma once
// Volume and mute of PulseAudio sinks (PipeWire's pulse server answers the same). The
// server is the one $PULSE_SERVER names, else the user's. One connection is kept and
// opened again after it broke; calls are serialised by a lock and each waits at most
// two seconds for the server.
//
// Levels map linearly onto the sink volume: 1 is 100 % (PA_VOLUME_NORM), as pactl and the
// desktops' sliders show it; a sink amplified above 100 % reads as 1. The main volume is
// the loudest channel, and setting it scales every channel so that the balance stays.
//
// While no server answers every call fails with libpulse's reason and the next call tries
// again, so the volume comes back with the server; the loss and the return are reported
// once each.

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

  // Whether a server answers now, and if not why (used once at start-up for the log).
  base::Status reachable();

  base::Result<std::string> defaultOutput() override;
  bool hasMainVolume(const std::string& device) override;
  base::Result<float> mainVolume(const std::string& device) override;
  base::Status setMainVolume(const std::string& device, float level) override;
  base::Result<float> elementVolume(const std::string& device, int element) override;
  base::Status setElementVolume(const std::string& device, int element, float level) override;
  base::Result<bool> muted(const std::string& device) override;
  base::Status setMuted(const std::string& device, bool muted) override;

 private:
  // Under mutex_: the open connection, else why there is none.
  base::Result<internal::PulseConnection*> connection();

  std::mutex mutex_;
  std::unique_ptr<internal::PulseConnection> connection_;
  bool lost_ = false;  // the last attempt failed (reported once until the server is back)
};

}  // namespace orv::platform::linux_
