#pragma once
// Sound out of PulseAudio (or PipeWire's PulseAudio server): one playback stream of
// 48000 Hz stereo float on the default sink with a short target length (30 ms), so that a
// buffer handed to the server is as good as played. The output keeps the buffers that the
// server has not asked for yet and writes them as it asks.
//
// Configuration changes it reports: the default sink changed (the stream moves over), the
// stream was moved or killed (the engine then stopped), the server went away (the engine
// stopped) or, after that or after a start that found no server, answers again (it is
// asked every 2 s). Each output has its own mainloop thread, where the reports and the
// buffer completions run.

#include "platform/AudioPlayback.h"

namespace orv::platform::linux_ {

class PulseAudioPlayback final : public AudioPlayback {
 public:
  // Whether a server answers now (PULSE_SERVER or the user's default); outputs work
  // either way and start playing once one does.
  static base::Status probe();

  std::unique_ptr<AudioOutput> createOutput(std::function<void()> onConfigurationChange) override;
};

}  // namespace orv::platform::linux_
