#pragma once
// The one colour conversion of the capture path: 32-bit BGRX pictures (an X server's
// 24-bit visual on a little-endian machine) into the encoder's 4:2:0 layouts, BT.709
// video range, in one pass over the source.
//
// Our own because neither library fits: swscale does BT.709 but takes nearly four times
// as long, and libyuv, faster still, converts RGB to YUV with BT.601 only in the version we
// build against. Written for the compiler to vectorise: the file is built with -O3 and, on
// x86-64, each layout gets an AVX2 and a baseline version, chosen at first use. About
// 0.75 ms per 1080p frame on one core, swscale 2.8 ms (bench/CaptureBench, Convert*).

#include <cstdint>

#include "media/VideoFrame.h"

namespace orv::media {

// Converts rows [firstRow, firstRow + rowCount) of `src` into the same rows of `out`
// (out's size is the picture's size). firstRow must be even, so that bands can be
// converted in parallel. A 2x2 block's chroma is the average of its four pixels; an odd
// last column or row pairs with itself.
void convertBgrx(const std::uint8_t* src, int srcStride, VideoFrame& out, int firstRow, int rowCount);

inline void convertBgrx(const std::uint8_t* src, int srcStride, VideoFrame& out) {
  convertBgrx(src, srcStride, out, 0, out.height);
}

// The reference for tests: one pixel's Y, Cb, Cr at the given bit depth (8 or 10),
// computed in floating point and rounded.
struct Ycc {
  int y, cb, cr;
};
Ycc bt709VideoRange(int r, int g, int b, int bits);

}  // namespace orv::media
