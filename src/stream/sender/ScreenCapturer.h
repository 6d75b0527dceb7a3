#pragma once
// Captures the picture of one display (the session's virtual display) and the system's
// sound, and hands complete frames and audio buffers to its owner, the sending session.
//
// States: idle -> starting (the display is looked for, up to 40 times 150 ms apart) ->
// running (streams held) -> idle again after stop(). When the system ends the capture,
// onStopped reports and the streams stay held until stop(). It can be started again
// after stop().
//
// Following the display: while running, every reconfiguration of the display system
// makes the capture look at where its display lies now and move there (a change of the
// arrangement, another display parked or destroyed, a panel's new resolution). When the
// display is gone, the picture stops and onStopped reports it with the display-not-found
// error.
//
// Threads: start, stop and changeFormat run on the queue given at construction (the main
// queue), and start's completion, the looks and the following run there too. onVideo
// comes on the screen capture's thread, onAudio on the sound capture's, each in order;
// onStopped on the screen capture's thread or, for a display that has gone, on the queue
// (the owner re-posts it). A lost sound service only ends the sound, with a log line.
// onVideo must not block. Set the callbacks before start.

#include <atomic>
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
  // Registers `changed` to run, on any thread, after each reconfiguration of the
  // displays, for as long as the subscription lives.
  using DisplayWatch = std::function<platform::DisplaySubscription(std::function<void()> changed)>;
  struct Displays {
    DisplayLookup lookup;
    DisplayWatch watch;  // empty: the capture stays where it started
  };

  static constexpr int kDisplayLooks = 40;
  static constexpr double kLookInterval = 0.15;  // seconds
  static constexpr std::size_t kQueueDepth = 5;
  // CaptureError.displayNotFound: the key of its text, which is shown translated.
  static constexpr const char* kDisplayNotFoundText =
      "Das virtuelle Display wurde von der Bildschirmaufnahme nicht gefunden.";

  // Empty displays and null facilities mean the installed ones; audio may be absent (no
  // sound service).
  static std::shared_ptr<ScreenCapturer> create(Displays displays = {},
                                                base::Queue& queue = base::Queue::main(),
                                                std::shared_ptr<platform::ScreenCapture> screen = nullptr,
                                                std::shared_ptr<platform::AudioCapture> audio = nullptr);
  // Where a display system's displays lie in the framebuffer, and its reconfigurations.
  static Displays displaysIn(std::shared_ptr<platform::DisplaySystem> displays);

  // Finds the display and starts the capture at width x height (no scaling, no pointer),
  // at most fps frames a second, in `format`: the input layout of the encoder the frames
  // feed. `done` runs on the queue: success once the capture runs, or the error
  // (notFound with L(kDisplayNotFoundText) after the last look; cancelled when stop()
  // came first). The sound starts with it; without a sound service the picture runs
  // alone and a log line says so.
  void start(std::uint32_t displayId, int width, int height, int fps, media::PixelFormat format,
             std::function<void(base::Status)> done);
  // The encoder changed (the safe encoder took over): from now on frames come in its
  // layout. A running picture capture is started again in the new layout, then the old
  // one stops (its frames may still arrive); the sound goes on. Fails, leaving the
  // capture as it was, when the new capture cannot start.
  base::Status changeFormat(media::PixelFormat format);
  // Stops the capture (or a start still looking); no callback follows from it.
  void stop();
  // Stops the capture too, without calling `done` of a start still looking. Not on the
  // capture's threads (from inside onVideo, onAudio or onStopped).
  ~ScreenCapturer();

  bool running() const { return screenStream_ != nullptr; }

  std::function<void(media::FramePtr)> onVideo;
  std::function<void(const platform::AudioBuffer&)> onAudio;
  std::function<void(base::Error)> onStopped;

  ScreenCapturer(Displays displays, base::Queue& queue, std::shared_ptr<platform::ScreenCapture> screen,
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
  base::Result<std::unique_ptr<platform::CaptureStream>> startScreen(const platform::CaptureConfig& config);
  void follow();
  void lose(base::Error why);

  Displays displays_;
  base::Queue& queue_;
  std::shared_ptr<platform::ScreenCapture> screen_;
  std::shared_ptr<platform::AudioCapture> audio_;
  std::unique_ptr<platform::CaptureStream> screenStream_;
  std::unique_ptr<platform::AudioStream> audioStream_;
  std::optional<Attempt> attempt_;  // a start still looking for its display
  base::Timer nextLook_;

  // While running: what the picture capture runs with and where.
  std::uint32_t displayId_ = 0;
  std::optional<platform::CaptureConfig> config_;
  platform::DisplaySubscription watching_;
  // Set once the current picture stream has reported its end (the stream's thread or the
  // queue, whichever comes first).
  std::shared_ptr<std::atomic<bool>> ended_;
  bool lost_ = false;  // the picture was stopped here (its display went, or it could not move)
};

}  // namespace orv::stream
