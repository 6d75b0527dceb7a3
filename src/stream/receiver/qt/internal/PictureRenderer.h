#pragma once
// One way of putting the view on the screen: the picture in its rectangle with black bands
// around it, the pointer and the status line above it. Main thread.

#include <string>

#include "media/VideoFrame.h"
#include "stream/receiver/VideoView.h"

class QWindow;

namespace orv::stream::internal {

class PictureRenderer {
 public:
  virtual ~PictureRenderer() = default;
  // Draws the view into the window and hands the result to the window system. `picture`
  // is a new picture to show, or null to draw the last one again (the overlay or the
  // window changed). Returns false when nothing could be drawn (the window is not exposed).
  virtual bool draw(const media::FramePtr& picture, const VideoView& view) = 0;
  // Stops showing the last picture (the decoder took it off the screen): until the next
  // one, draws show black with the pointer and the status line.
  virtual void forget() = 0;
  // For the log line: what draws ("OpenGL (llvmpipe ...)", ...).
  virtual std::string description() const = 0;
};

}  // namespace orv::stream::internal
