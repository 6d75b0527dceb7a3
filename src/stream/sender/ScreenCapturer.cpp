#include "stream/sender/ScreenCapturer.h"

#include <cassert>

#include "platform/Facilities.h"
#include "services/Loc.h"
#include "services/Log.h"

namespace orv::stream {

namespace {

base::Error displayNotFound() {
  return base::makeError(base::Errc::notFound, services::L(ScreenCapturer::kDisplayNotFoundText));
}

}  // namespace

std::shared_ptr<ScreenCapturer> ScreenCapturer::create(Displays displays, base::Queue& queue,
                                                       std::shared_ptr<platform::ScreenCapture> screen,
                                                       std::shared_ptr<platform::AudioCapture> audio) {
  if (!displays.lookup) displays = displaysIn(platform::facilities().displays);
  if (!screen) screen = platform::facilities().screenCapture;
  if (!audio) audio = platform::facilities().audioCapture;
  return std::make_shared<ScreenCapturer>(std::move(displays), queue, std::move(screen), std::move(audio));
}

ScreenCapturer::Displays ScreenCapturer::displaysIn(std::shared_ptr<platform::DisplaySystem> displays) {
  Displays out;
  out.lookup = [displays](std::uint32_t id) -> base::Result<std::optional<platform::PixelRect>> {
    if (!displays) return base::makeError(base::Errc::unavailable, "no display system");
    auto info = displays->display(id);
    if (!info) return std::optional<platform::PixelRect>();
    return std::optional<platform::PixelRect>(info->pixelBounds);
  };
  out.watch = [displays](std::function<void()> changed) {
    if (!displays) return platform::DisplaySubscription();
    return displays->addReconfigurationHandler(
        [changed = std::move(changed)](platform::DisplayId, std::uint32_t flags) {
          // "About to change" comes before the change; the notice after it is the one to follow.
          if ((flags & platform::reconfig::kBeginConfiguration) == 0) changed();
        });
  };
  return out;
}

ScreenCapturer::ScreenCapturer(Displays displays, base::Queue& queue,
                               std::shared_ptr<platform::ScreenCapture> screen,
                               std::shared_ptr<platform::AudioCapture> audio)
    : displays_(std::move(displays)), queue_(queue), screen_(std::move(screen)), audio_(std::move(audio)) {}

ScreenCapturer::~ScreenCapturer() {
  watching_.cancel();
  if (screenStream_) screenStream_->stop();
  if (audioStream_) audioStream_->stop();
}

void ScreenCapturer::start(std::uint32_t displayId, int width, int height, int fps, media::PixelFormat format,
                           std::function<void(base::Status)> done) {
  assert(queue_.isCurrent());
  if (attempt_ || screenStream_) {
    done(base::makeError(base::Errc::failed, "the capture is already started"));
    return;
  }
  platform::CaptureConfig config({0, 0, width, height}, format);
  config.fps = fps;
  config.queueDepth = kQueueDepth;
  attempt_.emplace(Attempt{displayId, config, std::move(done), 0});
  look();
}

void ScreenCapturer::look() {
  auto where = displays_.lookup ? displays_.lookup(attempt_->displayId)
                                : base::Result<std::optional<platform::PixelRect>>(
                                      base::makeError(base::Errc::unavailable, "no display list"));
  if (!where.ok()) return finish(where.error());
  if (where->has_value()) return finish(open(**where));
  // Not there (yet): look again in 150 ms; the error follows the 40th failed look.
  nextLook_ = queue_.after(kLookInterval, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self || !self->attempt_) return;
    if (self->attempt_->looks == kDisplayLooks - 1) return self->finish(displayNotFound());
    ++self->attempt_->looks;
    self->look();
  });
}

void ScreenCapturer::finish(base::Status status) {
  auto done = std::move(attempt_->done);
  attempt_.reset();
  done(std::move(status));
}

base::Result<std::unique_ptr<platform::CaptureStream>> ScreenCapturer::startScreen(
    const platform::CaptureConfig& config) {
  // The streams' threads never own the capturer: a reference taken there could be the last
  // one, and the capturer would then end on the thread its streams have to wait for. The
  // destructor stops both streams, and a stopped stream calls nothing more, so `this`
  // outlives every call.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  platform::CaptureCallbacks video;
  video.onFrame = [this](media::FramePtr frame) {
    if (onVideo) onVideo(std::move(frame));
  };
  video.onStopped = [this, ended](base::Error why) {
    if (!ended->exchange(true) && onStopped) onStopped(std::move(why));
  };
  auto stream = screen_->start(config, std::move(video));
  if (stream.ok()) ended_ = std::move(ended);
  return stream;
}

base::Status ScreenCapturer::open(const platform::PixelRect& where) {
  if (!screen_) return base::makeError(base::Errc::unavailable, "no screen capture on this system");
  platform::CaptureConfig config = attempt_->config;
  // The display's origin, the stream's size: the capture never scales.
  config.source.x = where.x;
  config.source.y = where.y;
  auto stream = startScreen(config);
  if (!stream.ok()) return stream.error();

  std::unique_ptr<platform::AudioStream> sound;
  if (audio_) {
    platform::AudioCallbacks callbacks;
    callbacks.onAudio = [this](const platform::AudioBuffer& buffer) {
      if (onAudio) onAudio(buffer);
    };
    // Losing the sound service leaves the picture running.
    callbacks.onStopped = [](base::Error why) {
      services::Log::info("Sender: Systemton unterbrochen: " + why.text);
    };
    auto started = audio_->start(std::move(callbacks));
    if (started.ok()) {
      sound = std::move(*started);
    } else {
      services::Log::info("Sender: Systemton nicht verfügbar: " + started.error().text);
    }
  } else {
    services::Log::info("Sender: Systemton nicht verfügbar: kein Tondienst");
  }
  screenStream_ = std::move(*stream);
  audioStream_ = std::move(sound);
  displayId_ = attempt_->displayId;
  config_ = config;
  lost_ = false;
  if (displays_.watch) {
    // Notices come on the display system's threads; only the queue touches the capturer.
    // A burst of them makes one look.
    auto pending = std::make_shared<std::atomic<bool>>(false);
    watching_ = displays_.watch([weak = weak_from_this(), pending, &queue = queue_] {
      if (pending->exchange(true)) return;
      queue.async([weak, pending] {
        pending->store(false);
        if (auto self = weak.lock()) self->follow();
      });
    });
  }
  return {};
}

void ScreenCapturer::follow() {
  assert(queue_.isCurrent());
  if (!screenStream_ || !config_ || lost_) return;
  auto where = displays_.lookup(displayId_);
  if (!where.ok()) return;  // the list cannot be read just now: the next change looks again
  if (!where->has_value()) return lose(displayNotFound());
  platform::PixelRect next = config_->source;
  next.x = (*where)->x;
  next.y = (*where)->y;
  if (next == config_->source) return;
  if (auto moved = screenStream_->retarget(next); !moved.ok()) return lose(moved.error());
  config_->source = next;
}

void ScreenCapturer::lose(base::Error why) {
  // No picture of whatever lies there now: the stream stops, and stays held until stop().
  lost_ = true;
  watching_.cancel();
  screenStream_->stop();
  if (!ended_->exchange(true) && onStopped) onStopped(std::move(why));
}

base::Status ScreenCapturer::changeFormat(media::PixelFormat format) {
  assert(queue_.isCurrent());
  if (attempt_) {
    attempt_->config.format = format;
    return {};
  }
  if (!screenStream_ || !config_) return base::makeError(base::Errc::failed, "the capture is not running");
  if (lost_) return base::makeError(base::Errc::failed, "the capture has stopped");
  if (config_->format == format) return {};
  platform::CaptureConfig config = *config_;
  config.format = format;
  auto previousEnded = ended_;
  auto stream = startScreen(config);
  if (!stream.ok()) return stream.error();
  // The old stream goes quietly: it was replaced, not ended.
  previousEnded->store(true);
  screenStream_->stop();
  screenStream_ = std::move(*stream);
  config_ = config;
  return {};
}

void ScreenCapturer::stop() {
  assert(queue_.isCurrent());
  nextLook_ = base::Timer();
  if (attempt_) finish(base::makeError(base::Errc::cancelled, "the capture was stopped while starting"));
  watching_.cancel();
  // Each stream's stop() returns once its thread delivers nothing more.
  if (screenStream_) screenStream_->stop();
  if (audioStream_) audioStream_->stop();
  screenStream_.reset();
  audioStream_.reset();
  config_.reset();
  lost_ = false;
}

}  // namespace orv::stream
