/*
 * Keeps one picture together with a version of it at the shown size, and converts rows from
 * whichever of the two fits. setPicture and resize do the scaling up front and may replace the
 * planes, so they must not overlap with convertRows. The row conversion only reads, which lets
 * several bands run side by side.
 */
#include "stream/receiver/qt/internal/PictureConverter.h"

#include <libyuv/scale.h>

#include <utility>

#include "media/YuvToRgb.h"

namespace orv::stream::internal {
namespace {

bool drawable(const media::VideoFrame& f) {
  return (f.format == media::PixelFormat::i420 || f.format == media::PixelFormat::i010) && f.width > 0 &&
         f.height > 0;
}

std::uint16_t* words(std::uint8_t* p) { return reinterpret_cast<std::uint16_t*>(p); }

}  // namespace

bool PictureConverter::setPicture(media::FramePtr picture, int width, int height) {
  picture_ = std::move(picture);
  if (!picture_ || !drawable(*picture_)) {
    // Dropping both frames makes source() return null, so a refused picture does not leave the
    // previous one showing.
    picture_.reset();
    scaled_.reset();
    return false;
  }
  return resize(width, height);
}

bool PictureConverter::resize(int width, int height) {
  width_ = width;
  height_ = height;
  if (!picture_ || width <= 0 || height <= 0) {
    scaled_.reset();
    return false;
  }
  const media::VideoFrame& p = *picture_;
  // At equal size the picture is used directly; a leftover scaled_ has to go because source()
  // prefers it.
  if (p.width == width && p.height == height) {
    scaled_.reset();
    return true;
  }
  // The planes are reused while size and format stay the same, so a steady stream does not
  // allocate for each picture.
  if (!scaled_ || scaled_->width != width || scaled_->height != height || scaled_->format != p.format) {
    scaled_ = media::makeFrame(width, height, p.format);
  }
  // Copied every time, since reused planes may still carry the previous picture's values.
  scaled_->matrix = p.matrix;
  scaled_->fullRange = p.fullRange;
  media::VideoFrame& s = *scaled_;
  if (p.format == media::PixelFormat::i420) {
    libyuv::I420Scale(p.planes[0], p.strides[0], p.planes[1], p.strides[1], p.planes[2], p.strides[2],
                      p.width, p.height, s.planes[0], s.strides[0], s.planes[1], s.strides[1], s.planes[2],
                      s.strides[2], width, height, libyuv::kFilterBilinear);
  } else {
    // Strides of 16-bit planes count samples here.
    libyuv::I420Scale_16(words(p.planes[0]), p.strides[0] / 2, words(p.planes[1]), p.strides[1] / 2,
                         words(p.planes[2]), p.strides[2] / 2, p.width, p.height, words(s.planes[0]),
                         s.strides[0] / 2, words(s.planes[1]), s.strides[1] / 2, words(s.planes[2]),
                         s.strides[2] / 2, width, height, libyuv::kFilterBilinear);
  }
  return true;
}

const media::VideoFrame* PictureConverter::source() const {
  if (scaled_) return scaled_.get();
  // The size check matters after a resize to an empty size: picture_ is kept for a later resize,
  // but must not count as ready.
  if (picture_ && picture_->width == width_ && picture_->height == height_) return picture_.get();
  return nullptr;
}

void PictureConverter::convertRows(std::uint8_t* dst, int dstStride, int firstRow, int rowCount) const {
  // Without a source, dst is left untouched.
  if (const media::VideoFrame* f = source()) media::convertToBgrx(*f, dst, dstStride, firstRow, rowCount);
}

}  // namespace orv::stream::internal
