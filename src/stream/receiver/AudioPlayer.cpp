/*
 * Turns 16-bit sample bodies into float buffers for a platform output and counts the frames still
 * waiting there. enqueue() reads that count to decide whether to drop a body or put silence first;
 * schedule() raises it, and played() lowers it when a buffer is done. Each buffer carries the
 * number of its run.
 */
#include "stream/receiver/AudioPlayer.h"

#include <algorithm>

#include "base/Queue.h"
#include "platform/Facilities.h"

namespace orv::stream {

std::shared_ptr<AudioPlayer> AudioPlayer::create(std::shared_ptr<platform::AudioPlayback> playback) {
  if (!playback) playback = platform::facilities().audioPlayback;
  std::shared_ptr<AudioPlayer> player(new AudioPlayer(std::move(playback)));
  // The configuration changes on the output's thread; the engine restarts on the main one.
  player->output_ = player->playback_->createOutput([weak = std::weak_ptr<AudioPlayer>(player)] {
    base::Queue::main().async([weak] {
      // Checked when the task runs, so a change queued before stop() does not restart the engine
      // afterwards.
      auto self = weak.lock();
      if (self && self->observing_) self->restart();
    });
  });
  return player;
}

AudioPlayer::AudioPlayer(std::shared_ptr<platform::AudioPlayback> playback)
    : playback_(std::move(playback)) {}

AudioPlayer::~AudioPlayer() = default;

void AudioPlayer::start() {
  if (running_) return;
  // Set before the attempt, so that after a failed start a configuration change can try again.
  observing_ = true;
  restart();
}

void AudioPlayer::stop() {
  output_->stop();
  running_ = false;
  observing_ = false;
  std::lock_guard lock(lock_);
  ++run_;
  queued_ = 0;
}

void AudioPlayer::restart() {
  if (!output_->isRunning()) {
    if (auto started = output_->start(); !started.ok()) {
      if (auto log = platform::facilities().systemLog) log->write("Orvelline audio: " + started.error().text);
      return;
    }
  }
  output_->play();
  running_ = true;
}

void AudioPlayer::enqueue(base::ByteView body) {
  if (!running_ || body.size() < kBytesPerFrame || body.size() > kMaxBodyBytes) return;
  std::int64_t queued = queuedFrames();
  if (queued > kMaxQueued) return;
  if (queued == 0) schedule(std::vector<float>(static_cast<std::size_t>(kPrebuffer) * 2, 0.0f));
  std::size_t frames = body.size() / kBytesPerFrame;
  std::vector<float> samples(frames * 2);
  for (std::size_t i = 0; i < frames * 2; ++i) {
    // Low byte first: 00 80 is 0x8000, read as -32768 and scaled to -1.0. Bytes beyond the last
    // whole frame are ignored.
    auto v = static_cast<std::int16_t>(body[2 * i] | (body[2 * i + 1] << 8));
    samples[i] = static_cast<float>(v) / 32768.0f;
  }
  schedule(std::move(samples));
}

void AudioPlayer::schedule(std::vector<float> samples) {
  auto frames = static_cast<std::int64_t>(samples.size() / 2);
  std::uint64_t run = 0;
  {
    std::lock_guard lock(lock_);
    // Counted before the buffer is handed over, so its completion cannot arrive ahead of the
    // count.
    queued_ = std::max<std::int64_t>(queued_, 0) + frames;
    run = run_;
  }
  output_->schedule(std::move(samples), [weak = weak_from_this(), frames, run] {
    if (auto self = weak.lock()) self->played(frames, run);
  });
}

void AudioPlayer::played(std::int64_t frames, std::uint64_t run) {
  std::lock_guard lock(lock_);
  if (run == run_) queued_ -= frames;
}

std::int64_t AudioPlayer::queuedFrames() const {
  std::lock_guard lock(lock_);
  return std::max<std::int64_t>(queued_, 0);
}

}  // namespace orv::stream
