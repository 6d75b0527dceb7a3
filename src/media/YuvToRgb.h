#pragma once
// The way back from a decoded picture's Y'CbCr to R'G'B' for the screen. One affine map per
// colour description (matrix, range, bit depth), which the stream window's shader applies
// per pixel, and the same map as a CPU conversion of i420 and i010 pictures into 32-bit
// BGRX for the path without OpenGL.
//
// The conversion is written for the compiler to vectorise like the capture's (the file is
// built with -O3 and, on x86-64, in an AVX2 and a baseline version, chosen at first use);
// it computes in 16-bit fixed point, within one step of the exact result. (libyuv's
// conversion keeps its coefficients in 6 bits, which puts saturated blue 9 steps off.)

#include <array>
#include <cstdint>

#include "media/VideoFrame.h"

namespace orv::media {

// Rows for R', G' and B' (0 to 1): out = m[0] * Y + m[1] * Cb + m[2] * Cr + m[3], with Y,
// Cb and Cr the code values of a `bits`-bit picture (0 ... 2^bits - 1).
using YuvToRgbRows = std::array<std::array<double, 4>, 3>;
YuvToRgbRows yuvToRgb(ColourMatrix matrix, bool fullRange, int bits);

// Converts rows [firstRow, firstRow + rowCount) of an i420 or i010 picture (its own matrix
// and range) into `dst`, whose row 0 is the picture's row 0: one 0xFFRRGGBB word per pixel
// (bytes B, G, R, 0xFF). Each chroma sample serves its 2 x 2 pixels. firstRow must be even,
// so that bands can be converted in parallel. Other formats are left alone (returns false).
bool convertToBgrx(const VideoFrame& src, std::uint8_t* dst, int dstStride, int firstRow, int rowCount);

}  // namespace orv::media
