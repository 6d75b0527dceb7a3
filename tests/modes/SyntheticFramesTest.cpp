/*
 * Checks the generated test picture two ways: whole frames in four pixel layouts against the rule
 * written out here, and single samples against worked values. The at() helper brings each layout
 * back to 8 bits, so one expected value serves them all.
 */
#include "modes/SyntheticFrames.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace orv::modes {
namespace {

using media::PixelFormat;

// The value a frame holds at (x, y) of a plane, as an 8-bit value of the rule.
int at(const media::VideoFrame& f, int plane, int x, int y) {
  const std::uint8_t* row = f.planes[static_cast<std::size_t>(plane)] +
                            static_cast<std::ptrdiff_t>(y) * f.strides[static_cast<std::size_t>(plane)];
  switch (f.format) {
    case PixelFormat::nv12:
    case PixelFormat::i420:
      return row[x];
    case PixelFormat::p010:
      // Little-endian 16-bit sample with its ten bits at the top; dropping the low eight leaves
      // the 8-bit value.
      return (row[2 * x] | (row[2 * x + 1] << 8)) >> 8;
    case PixelFormat::i010:
      // Here the ten bits sit at the bottom, so two are dropped: 400 gives 100.
      return (row[2 * x] | (row[2 * x + 1] << 8)) >> 2;
  }
  return -1;
}

TEST(SyntheticFrames, EveryLayoutHoldsTheSamePicture) {
  constexpr int kW = 70, kH = 37;  // odd sizes: chroma rounds up
  for (PixelFormat format : {PixelFormat::nv12, PixelFormat::i420, PixelFormat::p010, PixelFormat::i010}) {
    SCOPED_TRACE(media::pixelFormatName(format));
    for (int index : {0, 3, 29}) {
      auto frame = syntheticFrame(kW, kH, format, index);
      ASSERT_NE(frame, nullptr);
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          ASSERT_EQ(at(*frame, 0, x, y), ((y >> 4) + ((x + 40 * index) >> 3)) % 256);
        }
      }
      const bool planar = media::planeCount(format) == 3;
      for (int y = 0; y < frame->planeHeight(1); ++y) {
        for (int j = 0; j < frame->planeWidth(1); ++j) {
          // Interleaved byte offset of this sample: Cb at even, Cr at odd offsets.
          const int cb = planar ? 2 * j : j;
          ASSERT_EQ(at(*frame, 1, j, y), 96 + cb % 64);
          if (planar) {
            ASSERT_EQ(at(*frame, 2, j, y), 96 + (2 * j + 1) % 64);
          }
        }
      }
    }
  }
}

TEST(SyntheticFrames, TheRampMovesFortyPixelsPerFrame) {
  EXPECT_EQ(syntheticSample(0, 0, 0, 0), 0);
  EXPECT_EQ(syntheticSample(0, 40, 0, 0), syntheticSample(0, 0, 0, 1));
  // Luma wraps: 32 >> 4 is 2, 2047 >> 3 is 255, and 257 % 256 is 1.
  EXPECT_EQ(syntheticSample(0, 2047, 32, 0), (2 + 255) % 256);
  // Chroma ignores the frame index: 96 + 63 % 64 = 159 at frame 7 too.
  EXPECT_EQ(syntheticSample(1, 63, 0, 7), 159);
  EXPECT_EQ(syntheticFrames(64, 32, PixelFormat::nv12, 30).size(), 30u);
}

}  // namespace
}  // namespace orv::modes
