#include "stream/sender/ScreenCapturer.h"

#include <cassert>

#include "platform/Facilities.h"
#include "services/Loc.h"
#include "services/Log.h"

namespace orv::stream {

std::shared_ptr<ScreenCapturer> ScreenCapturer::create(DisplayLookup lookup, base::Queue& queue,
                                                       std::shared_ptr<platform::ScreenCapture> screen,
                                                       std::shared_ptr<platform::AudioCapture> audio) {
  if (!lookup) lookup = lookupIn(platform::facilities().displays);
  if (!screen) screen = platform::facilities().screenCapture;
  if (!audio) audio = platform::facilities().audioCapture;
  return std::make_shared<ScreenCapturer>(std::move(lookup), queue, std::move(screen), std::move(audio));
}

ScreenCapturer::DisplayLookup ScreenCapturer::lookupIn(std::shared_ptr<platform::DisplaySystem> displays) {
  return
      [displays = std::move(displays)](std::uint32_t id) -> base::Result<std::optional<platform::PixelRect>> {
        if (!displays) return base::makeError(base::Errc::unavailable, "no display system");
        auto info = displays->display(id);
        if (!info) return std::optional<platform::PixelRect>();
        return std::optional<platform::PixelRect>(info->pixelBounds);
      };
}

ScreenCapturer::ScreenCapturer(DisplayLookup lookup, base::Queue& queue,
                               std::shared_ptr<platform::ScreenCapture> screen,
                               std::shared_ptr<platform::AudioCapture> audio)
    : lookup_(std::move(lookup)), queue_(queue), screen_(std::move(screen)), audio_(std::move(audio)) {}

ScreenCapturer::~ScreenCapturer() {
  if (screenStream_) screenStream_->stop();
  if (audioStream_) audioStream_->stop();
}

void ScreenCapturer::start(std::uint32_t displayId, int width, int height, int fps, bool tenBit,
                           std::function<void(base::Status)> done, std::optional<media::PixelFormat> format) {
  assert(queue_.isCurrent());
  if (attempt_ || screenStream_) {
    done(base::makeError(base::Errc::failed, "the capture is already started"));
    return;
  }
  Attempt a;
  a.displayId = displayId;
  a.config.source = {0, 0, width, height};
  a.config.format = format.value_or(tenBit ? media::PixelFormat::p010 : media::PixelFormat::nv12);
  a.config.fps = fps;
  a.config.queueDepth = kQueueDepth;
  a.done = std::move(done);
  attempt_ = std::move(a);
  look();
}

void ScreenCapturer::look() {
  auto where = lookup_ ? lookup_(attempt_->displayId)
                       : base::Result<std::optional<platform::PixelRect>>(
                             base::makeError(base::Errc::unavailable, "no display list"));
  if (!where.ok()) return finish(where.error());
  if (where->has_value()) return finish(open(**where));
  // Not there (yet): look again in 150 ms; the error follows the 40th failed look.
  nextLook_ = queue_.after(kLookInterval, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self || !self->attempt_) return;
    if (self->attempt_->looks == kDisplayLooks - 1) {
      return self->finish(base::makeError(base::Errc::notFound, services::L(kDisplayNotFoundText)));
    }
    ++self->attempt_->looks;
    self->look();
  });
}

void ScreenCapturer::finish(base::Status status) {
  auto done = std::move(attempt_->done);
  attempt_.reset();
  done(std::move(status));
}

base::Status ScreenCapturer::open(const platform::PixelRect& where) {
  if (!screen_) return base::makeError(base::Errc::unavailable, "no screen capture on this system");
  platform::CaptureConfig config = attempt_->config;
  // The display's origin, the stream's size: the capture never scales.
  config.source.x = where.x;
  config.source.y = where.y;
  // The streams' threads never own the capturer: a reference taken there could be the last
  // one, and the capturer would then end on the thread its streams have to wait for. The
  // destructor stops both streams, and a stopped stream calls nothing more, so `this`
  // outlives every call.
  auto stopped = [this](base::Error why) {
    if (onStopped) onStopped(std::move(why));
  };
  platform::CaptureCallbacks video;
  video.onFrame = [this](media::FramePtr frame) {
    if (onVideo) onVideo(std::move(frame));
  };
  video.onStopped = stopped;
  auto stream = screen_->start(config, std::move(video));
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
  return {};
}

void ScreenCapturer::stop() {
  assert(queue_.isCurrent());
  nextLook_ = base::Timer();
  if (attempt_) finish(base::makeError(base::Errc::cancelled, "the capture was stopped while starting"));
  // Each stream's stop() returns once its thread delivers nothing more.
  if (screenStream_) screenStream_->stop();
  if (audioStream_) audioStream_->stop();
  screenStream_.reset();
  audioStream_.reset();
}

}  // namespace orv::stream
