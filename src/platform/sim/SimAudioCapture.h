#pragma once
// System sound that the test plays: each pushed buffer reaches every running stream at
// once, on the pushing thread.

#include <mutex>
#include <vector>

#include "platform/AudioCapture.h"

namespace orv::platform::sim {

class SimAudioCapture final : public AudioCapture, public std::enable_shared_from_this<SimAudioCapture> {
 public:
  base::Result<std::unique_ptr<AudioStream>> start(AudioCallbacks callbacks) override;

  void push(const AudioBuffer& buffer);
  void stopAll(const base::Error& why);

  bool refuse = false;  // start fails (no sound service)
  int running() const;

 private:
  friend class SimAudioStream;
  struct Stream {
    AudioCallbacks callbacks;
  };
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Stream>> streams_;
};

}  // namespace orv::platform::sim
