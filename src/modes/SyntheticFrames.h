#pragma once
// The test pictures the self test encodes: a luma ramp that moves 40 pixels to the left
// from one frame to the next over a constant chroma pattern, in the layout the encoder
// reads. For frame i, in 8-bit values:
//
//   luma at (x, y)                      ((y >> 4) + ((x + 40 i) >> 3)) mod 256
//   chroma, interleaved Cb Cr, byte x   96 + (x mod 64), the same in every row and frame
//
// Planar chroma holds the same samples (Cb the even, Cr the odd bytes of the interleaved
// row); 10-bit layouts hold each value times 4, in their own bit position.

#include <vector>

#include "media/VideoFrame.h"

namespace orv::modes {

// Frame `index` in `format`; null when its memory cannot be had.
media::FramePtr syntheticFrame(int width, int height, media::PixelFormat format, int index);
// Frames 0 ... count-1; those whose memory cannot be had are left out.
std::vector<media::FramePtr> syntheticFrames(int width, int height, media::PixelFormat format, int count);

// The 8-bit value of the rule above for plane `plane` (0 luma, else interleaved chroma)
// at sample x of row y.
int syntheticSample(int plane, int x, int y, int index);

}  // namespace orv::modes
