#pragma once
// Capture of one rectangle of the desktop (a display's bounds), without the pointer, in
// the encoder's layout. Only pictures that changed are delivered: the first one at once,
// then one after each change, at most `fps` a second; a still screen costs nothing.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "base/Result.h"
#include "media/VideoFrame.h"
#include "platform/DisplaySystem.h"

namespace orv::platform {

struct CaptureConfig {
  // The layout is the one of the encoder the pictures feed; there is no default.
  CaptureConfig(PixelRect source_, media::PixelFormat format_) : source(source_), format(format_) {}

  PixelRect source;  // framebuffer pixels (a display's pixelBounds); pictures have this size
  media::PixelFormat format;
  int fps = 60;  // at most this many pictures a second
  // Pictures that may be out at once (with the owner or the encoder); while all are out,
  // a change waits for the next free one rather than being lost.
  std::size_t queueDepth = 5;
};

struct CaptureCallbacks {
  // One complete picture; on the capture's own thread, in order. Must not block.
  std::function<void(media::FramePtr)> onFrame;
  // The capture ended without being asked (display gone, server lost); at most once, on
  // the capture's thread. No picture follows.
  std::function<void(base::Error)> onStopped;
};

class CaptureStream {
 public:
  virtual ~CaptureStream() = default;
  // Ends the capture; when it returns, no callback runs any more. Any thread but the
  // capture's own; a second call does nothing. Destroying the stream stops it.
  virtual void stop() = 0;
  // Moves the capture to another rectangle of the same size (the display it shows has
  // moved); the next picture comes from there, at once. Any thread but the capture's own.
  // A rectangle of another size is refused; one that does not lie on the desktop ends the
  // capture with onStopped. Pictures taken before the move may still arrive.
  virtual base::Status retarget(const PixelRect& source) = 0;
};

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;
  // Starts capturing. Fails when the rectangle does not lie on the desktop or the service
  // cannot be used.
  virtual base::Result<std::unique_ptr<CaptureStream>> start(const CaptureConfig& config,
                                                             CaptureCallbacks callbacks) = 0;
};

}  // namespace orv::platform
