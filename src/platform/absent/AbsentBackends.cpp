#include "platform/absent/AbsentBackends.h"

#include <unistd.h>

namespace orv::platform::absent {
namespace {

class NoAdvertisement final : public DnsSdAdvertisement {
 public:
  void update(const std::string&, const base::Bytes&) override {}
};

class NoBrowse final : public DnsSdBrowse {};

// The handler runs on the queue, as every DNS-SD handler does, never inside the call.
void reportFailed(base::Queue& queue, DnsSdStateHandler onState, std::string why) {
  if (!onState) return;
  // Handler and reason move into the task because it can run after the caller's arguments are
  // gone.
  queue.async([onState = std::move(onState), why = std::move(why)] { onState(DnsSdState::failed, why); });
}

}  // namespace

void AbsentDefaults::registerDefaults(const DefaultValues& fallbacks) {
  std::lock_guard lock(mutex_);
  // A key registered again takes the newer fallback; keys not named in this call keep theirs.
  for (const auto& [key, value] : fallbacks) registered_.insert_or_assign(key, value);
}

std::optional<DefaultValue> AbsentDefaults::value(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = registered_.find(key);
  if (it == registered_.end()) return std::nullopt;
  // Copied out while the lock is held, so a later registration cannot change the caller's value.
  return it->second;
}

void AbsentSystemLog::write(std::string_view line) {
  std::string text(line);
  text += '\n';
  // One write per line, so lines of several threads do not interleave; a failure has
  // nowhere else to go.
  (void)!::write(STDERR_FILENO, text.data(), text.size());
}

std::unique_ptr<DnsSdAdvertisement> AbsentDnsSd::advertise(const DnsSdService&, base::Queue& queue,
                                                           DnsSdStateHandler onState) {
  reportFailed(queue, std::move(onState), why());
  return std::make_unique<NoAdvertisement>();
}

std::unique_ptr<DnsSdBrowse> AbsentDnsSd::browse(const std::string&, base::Queue& queue, DnsSdResultsHandler,
                                                 DnsSdStateHandler onState) {
  // The results handler is dropped: a browse reports only the failed state, never an empty list.
  reportFailed(queue, std::move(onState), why());
  return std::make_unique<NoBrowse>();
}

namespace {

class NoDecodingLayer final : public DecodingLayer {
 public:
  explicit NoDecodingLayer(std::shared_ptr<media::PictureMailbox> pictures)
      : pictures_(std::move(pictures)) {}
  void enqueue(VideoSample) override {}
  void flush() override {}
  // The mailbox is shared with the view, so its picture is cleared even though this layer never
  // puts one there. The pointer must not be null.
  void flushAndRemoveImage() override { pictures_->removeImage(); }
  DecodingStatus status() const override { return DecodingStatus::unknown; }
  std::optional<std::string> error() const override { return std::nullopt; }
  bool requiresFlushToResumeDecoding() const override { return false; }
  std::size_t waitingSamples() const override { return 0; }
  std::size_t dropWaitingNonKeySamples() override { return 0; }
  const std::shared_ptr<media::PictureMailbox>& pictures() const override { return pictures_; }

 private:
  std::shared_ptr<media::PictureMailbox> pictures_;
};

class NoAudioOutput final : public AudioOutput, Missing {
 public:
  using Missing::Missing;
  base::Status start() override { return error(); }
  bool isRunning() const override { return false; }
  void play() override {}
  void stop() override {}
  // Runs done on the caller's thread before returning, so it must be callable and must not take a
  // lock the caller holds.
  void schedule(std::vector<float>, std::function<void()> done) override { done(); }
};

}  // namespace

std::unique_ptr<DecodingLayer> AbsentVideoDecoding::createLayer(
    std::shared_ptr<media::PictureMailbox> pictures) {
  return std::make_unique<NoDecodingLayer>(std::move(pictures));
}

std::unique_ptr<AudioOutput> AbsentAudioPlayback::createOutput(std::function<void()>) {
  return std::make_unique<NoAudioOutput>(why());
}

}  // namespace orv::platform::absent
