/*
 * Hands each pushed buffer to the streams in a shared list; start() adds an entry and stopping the
 * stream takes it off. Callbacks run without the mutex, so they may start or stop streams.
 */
#include "platform/sim/SimAudioCapture.h"

namespace orv::platform::sim {

class SimAudioStream final : public AudioStream {
 public:
  SimAudioStream(std::weak_ptr<SimAudioCapture> owner, std::shared_ptr<SimAudioCapture::Stream> s)
      : owner_(std::move(owner)), s_(std::move(s)) {}
  ~SimAudioStream() override { stop(); }
  void stop() override {
    // The stream may outlive the capture; then there is no list to leave. A second stop finds no
    // entry and does nothing.
    if (auto owner = owner_.lock()) {
      std::lock_guard lock(owner->mutex_);
      std::erase(owner->streams_, s_);
    }
  }

 private:
  std::weak_ptr<SimAudioCapture> owner_;
  std::shared_ptr<SimAudioCapture::Stream> s_;
};

base::Result<std::unique_ptr<AudioStream>> SimAudioCapture::start(AudioCallbacks callbacks) {
  if (refuse) return base::makeError(base::Errc::unavailable, "sim: no sound service");
  auto s = std::make_shared<Stream>(Stream{std::move(callbacks)});
  std::lock_guard lock(mutex_);
  streams_.push_back(s);
  return std::unique_ptr<AudioStream>(std::make_unique<SimAudioStream>(weak_from_this(), s));
}

void SimAudioCapture::push(const AudioBuffer& buffer) {
  // Works on a copy: a stream stopped during the round can still get this buffer.
  std::vector<std::shared_ptr<Stream>> now;
  {
    std::lock_guard lock(mutex_);
    now = streams_;
  }
  for (const auto& s : now) {
    if (s->callbacks.onAudio) s->callbacks.onAudio(buffer);
  }
}

void SimAudioCapture::stopAll(const base::Error& why) {
  std::vector<std::shared_ptr<Stream>> ended;
  {
    std::lock_guard lock(mutex_);
    // Emptied before the callbacks run, so running() no longer counts these streams when onStopped
    // is called.
    ended.swap(streams_);
  }
  for (const auto& s : ended) {
    if (s->callbacks.onStopped) s->callbacks.onStopped(why);
  }
}

int SimAudioCapture::running() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(streams_.size());
}

}  // namespace orv::platform::sim
