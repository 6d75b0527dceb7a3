#pragma once
// Captures the picture of one display (the session's virtual display) and the system's
// sound, and hands complete frames and audio buffers to its owner, the sending session.
//
// States: idle -> starting (the display is looked for, up to 40 times 150 ms apart) ->
// running (streams held) -> idle again after stop(). When the system ends the capture,
// onStopped reports and the streams stay held until stop(). It can be started again
// after stop().
//
// Threads: start and stop run on the queue given at construction (the main queue), and
// start's completion and the looks run there too. onVideo comes on the screen capture's
// thread, onAudio on the sound capture's, each in order; onStopped on the screen
// capture's (the owner re-posts it). A lost sound service only ends the sound, with a log
// line. onVideo must not block. Set the callbacks before start.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/Queue.h"
#include "base/Result.h"
#include "platform/AudioCapture.h"
#include "platform/DisplaySystem.h"
#include "platform/ScreenCapture.h"

namespace orv::stream {

class ScreenCapturer : public std::enable_shared_from_this<ScreenCapturer> {
 public:
  // The display's rectangle on the desktop by its id; none while the display is not
  // (yet) there, an error when the displays cannot be read at all.
  using DisplayLookup =
      std::function<base::Result<std::optional<platform::PixelRect>>(std::uint32_t displayId)>;

  static constexpr int kDisplayLooks = 40;
  static constexpr double kLookInterval = 0.15;  // seconds
  static constexpr std::size_t kQueueDepth = 5;
  // CaptureError.displayNotFound: the key of its text, which is shown translated.
  static constexpr const char* kDisplayNotFoundText =
      "Das virtuelle Display wurde von der Bildschirmaufnahme nicht gefunden.";

  // A null lookup and null facilities mean the installed ones (the display system's
  // pixel bounds); audio may be absent (no sound service).
  static std::shared_ptr<ScreenCapturer> create(DisplayLookup lookup = nullptr,
                                                base::Queue& queue = base::Queue::main(),
                                                std::shared_ptr<platform::ScreenCapture> screen = nullptr,
                                                std::shared_ptr<platform::AudioCapture> audio = nullptr);
  // Looks displays up in a display system: where its picture lies in the framebuffer.
  static DisplayLookup lookupIn(std::shared_ptr<platform::DisplaySystem> displays);

  // Finds the display and starts the capture at width x height (no scaling, no pointer),
  // at most fps frames a second, in `format` (the encoder's input layout; by default
  // 8-bit or 10-bit 4:2:0 by tenBit). `done` runs on the queue: success once the capture
  // runs, or the error (notFound with L(kDisplayNotFoundText) after the last look; cancelled
  // when stop() came first). The sound starts with it; without a sound service the
  // picture runs alone and a log line says so.
  void start(std::uint32_t displayId, int width, int height, int fps, bool tenBit,
             std::function<void(base::Status)> done, std::optional<media::PixelFormat> format = std::nullopt);
  // Stops the capture (or a start still looking); no callback follows from it.
  void stop();
  // Stops the capture too, without calling `done` of a start still looking. Not on the
  // capture's threads (from inside onVideo, onAudio or onStopped).
  ~ScreenCapturer();

  bool running() const { return screenStream_ != nullptr; }

  std::function<void(media::FramePtr)> onVideo;
  std::function<void(const platform::AudioBuffer&)> onAudio;
  std::function<void(base::Error)> onStopped;

  ScreenCapturer(DisplayLookup lookup, base::Queue& queue, std::shared_ptr<platform::ScreenCapture> screen,
                 std::shared_ptr<platform::AudioCapture> audio);  // use create()

 private:
  struct Attempt {
    std::uint32_t displayId = 0;
    platform::CaptureConfig config;
    std::function<void(base::Status)> done;
    int looks = 0;  // failed looks so far
  };
  void look();
  void finish(base::Status status);
  base::Status open(const platform::PixelRect& where);

  DisplayLookup lookup_;
  base::Queue& queue_;
  std::shared_ptr<platform::ScreenCapture> screen_;
  std::shared_ptr<platform::AudioCapture> audio_;
  std::unique_ptr<platform::CaptureStream> screenStream_;
  std::unique_ptr<platform::AudioStream> audioStream_;
  std::optional<Attempt> attempt_;  // a start still looking for its display
  base::Timer nextLook_;
};

}  // namespace orv::stream
