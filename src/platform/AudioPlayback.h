#pragma once
// Sound played on this machine's default output: one stream of 48000 Hz stereo float that
// the owner feeds buffer by buffer, back to back, in the order it schedules them. An
// output is the engine and its player together: start() opens the stream (the engine
// runs), play() lets scheduled sound flow, stop() ends both.
//
// The output watches the system's configuration and reports each change through the
// callback given at creation, on the backend's own thread: the default output changed
// (the stream follows it), the stream was moved or killed, the sound server went away or
// came back. After a change the engine may have stopped (isRunning() false); the owner
// restarts it. Buffers scheduled and not yet played survive such a change.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Result.h"

namespace orv::platform {

inline constexpr int kPlaybackRate = 48000;  // frames per second
inline constexpr int kPlaybackChannels = 2;  // interleaved: left, then right

class AudioOutput {
 public:
  // Destroying the output stops it and ends its configuration callbacks.
  virtual ~AudioOutput() = default;

  // Starts the engine: connects to the sound service and opens the playback stream on the
  // default output. Does nothing when it runs. An error (no sound server, no output)
  // leaves it stopped; the error's text is the service's own.
  virtual base::Status start() = 0;
  virtual bool isRunning() const = 0;
  // Lets the scheduled sound play, now and after each later start().
  virtual void play() = 0;
  // Stops playing and closes the stream. Buffers not played yet are dropped; their
  // completions still run, possibly after stop() returns.
  virtual void stop() = 0;

  // Appends interleaved stereo samples (kPlaybackChannels per frame, -1...1). Any thread.
  // `done` runs exactly once: on the backend's thread when the buffer has gone to the
  // sound service (so it plays within the stream's short target latency), or when stop()
  // dropped it (on the stopping thread or the backend's, possibly after stop() returned).
  virtual void schedule(std::vector<float> samples, std::function<void()> done) = 0;
};

class AudioPlayback {
 public:
  virtual ~AudioPlayback() = default;
  // A stopped output; `onConfigurationChange` runs on the backend's thread (it must not
  // call back into the output there) until the output is destroyed.
  virtual std::unique_ptr<AudioOutput> createOutput(std::function<void()> onConfigurationChange) = 0;
};

}  // namespace orv::platform
