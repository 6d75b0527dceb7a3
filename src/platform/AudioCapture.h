#pragma once
// The system's sound as it plays, without this program's own, in buffers as the sound
// service delivers them; AudioConvert (stream/sender) turns a buffer into an audio frame.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/Bytes.h"
#include "base/Result.h"

namespace orv::platform {

// One captured buffer, described the way the sound service describes it. The views point
// into the service's memory and are valid only during the callback.
struct AudioBuffer {
  bool isFloat = true;          // samples are IEEE floats (else integers)
  int bitsPerChannel = 32;      // bits of one sample
  bool nonInterleaved = false;  // one buffer per channel (else all channels in buffers[0])
  int channelsPerFrame = 2;
  double sampleRate = 48000;
  std::int64_t frames = 0;  // samples per channel
  // buffers[i].data() may be null: a buffer without data.
  std::vector<base::ByteView> buffers;
};

class AudioStream {
 public:
  virtual ~AudioStream() = default;
  // Ends the capture; when it returns, no callback runs any more. Any thread but the
  // capture's own; a second call does nothing. Destroying the stream stops it.
  virtual void stop() = 0;
};

struct AudioCallbacks {
  // One buffer, on the capture's own thread, in order. Must not block.
  std::function<void(const AudioBuffer&)> onAudio;
  // The sound service went away; at most once, on the capture's thread.
  std::function<void(base::Error)> onStopped;
};

class AudioCapture {
 public:
  virtual ~AudioCapture() = default;
  // Captures what the system plays (48000 Hz stereo float where the service can provide
  // it) while local playback goes on unchanged. Muting or turning down the system's
  // output silences the local speakers only, not what is captured.
  virtual base::Result<std::unique_ptr<AudioStream>> start(AudioCallbacks callbacks) = 0;
};

}  // namespace orv::platform
