#pragma once
// Plays the sender's system audio: the body of every audio frame (interleaved stereo
// signed 16-bit little-endian at 48000 Hz, 4 bytes a sample frame) becomes one float
// buffer on the platform's audio output. The queue stays short: a body that arrives while
// more than 150 ms are queued is dropped whole, and when the queue has run dry 30 ms of
// silence go first, so that the next bodies have time to arrive. A configuration change
// of the system (another output, the sound server back) restarts the engine.
//
//   stopped --start()--> running --stop()--> stopped
//
// A failed engine start writes "Orvelline audio: " and the error to the system log and
// leaves the player silent (bodies are ignored) until a configuration change brings a
// start that works; a machine without a sound server simply plays nothing.
//
// The queued count belongs to one run: completions of buffers scheduled before a stop()
// do not change the count of the next run, and a count at or below zero is an empty
// queue. A body longer than one second of sound is refused.
//
// Threads: start() and stop() on the main thread, where configuration changes run too;
// enqueue() on the connection's queue; buffer completions on the output's thread. The
// count is guarded by a lock held only for one read or update, never while scheduling.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/Bytes.h"
#include "platform/AudioPlayback.h"

namespace orv::stream {

class AudioPlayer : public std::enable_shared_from_this<AudioPlayer> {
 public:
  static constexpr std::int64_t kMaxQueued = 7200;  // sample frames: 150 ms at 48 kHz
  static constexpr std::int64_t kPrebuffer = 1440;  // sample frames of silence: 30 ms
  static constexpr std::size_t kBytesPerFrame = 4;
  // One second of sound: the most one body may carry.
  static constexpr std::size_t kMaxBodyBytes = 48000 * kBytesPerFrame;

  // A stopped player on `playback` (default: the installed facility).
  static std::shared_ptr<AudioPlayer> create(std::shared_ptr<platform::AudioPlayback> playback = nullptr);
  ~AudioPlayer();
  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;

  // Main thread. Does nothing while running.
  void start();
  // Main thread. Drops what is queued; later bodies are ignored until the next start().
  void stop();
  // One audio frame body. The connection's queue.
  void enqueue(base::ByteView body);

  // Sample frames scheduled in this run and not played yet (never below 0). Any thread.
  std::int64_t queuedFrames() const;
  bool isRunning() const { return running_.load(); }

 private:
  explicit AudioPlayer(std::shared_ptr<platform::AudioPlayback> playback);
  void restart();
  void schedule(std::vector<float> samples);
  void played(std::int64_t frames, std::uint64_t run);

  const std::shared_ptr<platform::AudioPlayback> playback_;
  std::unique_ptr<platform::AudioOutput> output_;  // set once, in create()
  std::atomic<bool> running_ = false;
  bool observing_ = false;  // main thread: configuration changes restart the engine

  mutable std::mutex lock_;  // guards the two below
  std::int64_t queued_ = 0;
  std::uint64_t run_ = 0;  // one more at every stop()
};

}  // namespace orv::stream
