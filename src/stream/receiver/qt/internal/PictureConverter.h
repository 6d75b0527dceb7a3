#pragma once
// The picture path without OpenGL: a decoded 4:2:0 picture (8-bit i420 or 10-bit i010,
// any matrix and range) scaled to the size it is shown at (libyuv's bilinear plane scaler)
// and converted to 32-bit BGRX, the layout of an X server's 24-bit visual and of Qt's RGB32
// images (media/YuvToRgb.h). Scaling happens first, on the planes (a 4K picture on a 1080p
// screen converts a quarter of its pixels); the scaled planes are kept, so that a redraw
// of some rows (the pointer moved) converts only those rows again.

#include <cstdint>

#include "media/VideoFrame.h"

namespace orv::stream::internal {

class PictureConverter {
 public:
  // Takes `picture` to be shown at `width` x `height` pixels. False for a format this path
  // does not draw (only i420 and i010) or an empty size; nothing is drawn then.
  bool setPicture(media::FramePtr picture, int width, int height);
  // The picture again at another size.
  bool resize(int width, int height);
  bool ready() const { return source() != nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }

  // Converts rows [firstRow, firstRow + rowCount) of the shown picture into `dst`, whose
  // row 0 is the picture's row 0. firstRow must be even (chroma rows pair up). Any thread;
  // bands of one picture may be converted at once on several threads.
  void convertRows(std::uint8_t* dst, int dstStride, int firstRow, int rowCount) const;

 private:
  const media::VideoFrame* source() const;

  media::FramePtr picture_;
  media::FramePtr scaled_;  // the picture at the shown size, when that differs from its own
  int width_ = 0;
  int height_ = 0;
};

}  // namespace orv::stream::internal
