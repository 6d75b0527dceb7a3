#pragma once
// System sound from PulseAudio. A sink's monitor carries what plays after the sink's
// volume and mute, so recording the output's own monitor would go silent whenever the
// local speakers are muted. Instead, while anything captures, the program's capture sink
// (a null sink) takes every other program's playback from the default output, a loopback
// plays the capture sink on into that output, and the capture records the capture
// sink's monitor: muting or turning down the output then silences only the local
// speakers, and this process's own sound, which stays on the output, is never captured.
// The playback moves over when the capture sink first delivers (up to 2 s after the first
// start: a new null sink renders its first block at its longest latency), so nothing
// pauses; the first buffer a stream receives means the capture is live. When the user
// picks another default output during a capture, the loopback moves to it and the playback
// that reaches it (programs started later among it) is taken into the capture sink, so the
// capture goes on and the local sound comes out of the new output. The last stream that
// stops moves the playback back to the output of that moment and removes both modules; a
// capture sink left by a crashed run is removed at the next start.
//
// One mainloop thread serves every stream and delivers their buffers (48000 Hz stereo
// 32-bit float, about 10 ms each).

#include <memory>
#include <mutex>
#include <string>

#include "platform/AudioCapture.h"

namespace orv::platform::linux_ {

class PulseAudioCapture final : public AudioCapture {
 public:
  // Checks that a server answers (PULSE_SERVER or the user's default).
  static base::Result<std::shared_ptr<PulseAudioCapture>> probe();

  base::Result<std::unique_ptr<AudioStream>> start(AudioCallbacks callbacks) override;

  // The capture sink's name, for tests and the log.
  static constexpr const char* kCaptureSink = "orvelline_capture";

  struct Session;  // the connection, the modules and the routing, shared by the streams

 private:
  std::mutex mutex_;
  std::weak_ptr<Session> session_;
};

}  // namespace orv::platform::linux_
