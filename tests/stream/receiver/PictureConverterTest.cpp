/*
 * Checks the conversion of planar video frames to 32-bit pixels for the screen. A two-coloured
 * test frame goes through the same BGRX conversion as a captured one, into the converter together
 * with the target size, and comes back out as rows of packed pixels. The converter holds its
 * picture between calls, so it can be resized without a new frame, while a refused picture or size
 * leaves it not ready. Colours are compared with a tolerance because the way through YUV rounds.
 */
#include "stream/receiver/qt/internal/PictureConverter.h"

#include <gtest/gtest.h>

#include <vector>

#include "media/PixelConvert.h"

namespace orv::stream::internal {
namespace {

// Left half red, right half blue, as the capture would send it.
media::FramePtr halves(int w, int h, media::PixelFormat format) {
  // One 32-bit word per pixel with red in bits 16 to 23 and blue in the lowest byte, so a row is w
  // * 4 bytes long.
  std::vector<std::uint32_t> bgrx(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      bgrx[static_cast<std::size_t>(y * w + x)] = x < w / 2 ? 0x00D02020u : 0x002020D0u;
  }
  auto f = media::makeFrame(w, h, format);
  media::convertBgrx(reinterpret_cast<const std::uint8_t*>(bgrx.data()), w * 4, *f);
  return f;
}

int red(std::uint32_t p) { return static_cast<int>((p >> 16) & 0xff); }
int blue(std::uint32_t p) { return static_cast<int>(p & 0xff); }

TEST(PictureConverterTest, ScalesToTheShownSizeBeforeConverting) {
  struct Case {
    const char* name;
    media::PixelFormat format;
    int srcW, srcH, dstW, dstH;
  } cases[] = {
      {"same size", media::PixelFormat::i420, 64, 36, 64, 36},
      {"down by half", media::PixelFormat::i420, 128, 72, 64, 36},
      {"up, 10 bit", media::PixelFormat::i010, 32, 18, 96, 54},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PictureConverter conv;
    // The target size goes in with the picture, so convertRows needs only the buffer, its stride
    // and the range of rows.
    ASSERT_TRUE(conv.setPicture(halves(c.srcW, c.srcH, c.format), c.dstW, c.dstH));
    std::vector<std::uint32_t> out(static_cast<std::size_t>(c.dstW * c.dstH));
    conv.convertRows(reinterpret_cast<std::uint8_t*>(out.data()), c.dstW * 4, 0, c.dstH);
    for (int y = 0; y < c.dstH; y += 5) {
      // Sampled two pixels in from either edge, far from the middle, where scaling and shared
      // chroma samples mix red with blue.
      const std::uint32_t left = out[static_cast<std::size_t>(y * c.dstW + 2)];
      const std::uint32_t right = out[static_cast<std::size_t>(y * c.dstW + c.dstW - 3)];
      EXPECT_NEAR(red(left), 0xD0, 3) << y;
      EXPECT_NEAR(blue(left), 0x20, 3) << y;
      EXPECT_NEAR(red(right), 0x20, 3) << y;
      EXPECT_NEAR(blue(right), 0xD0, 3) << y;
    }
  }
}

TEST(PictureConverterTest, ResizingKeepsThePictureAndOtherLayoutsAreRefused) {
  PictureConverter conv;
  EXPECT_FALSE(conv.ready());
  ASSERT_TRUE(conv.setPicture(halves(64, 36, media::PixelFormat::i420), 64, 36));
  // No new picture is handed over here: the 64 x 36 one must still be held to fill the 32 x 18
  // output.
  ASSERT_TRUE(conv.resize(32, 18));
  std::vector<std::uint32_t> out(32 * 18);
  conv.convertRows(reinterpret_cast<std::uint8_t*>(out.data()), 32 * 4, 0, 18);
  EXPECT_NEAR(red(out[1]), 0xD0, 3);
  // A side of zero fails and also ends readiness, so a caller cannot go on converting at the
  // earlier size.
  EXPECT_FALSE(conv.resize(0, 18));
  EXPECT_FALSE(conv.ready());
  EXPECT_FALSE(conv.setPicture(media::makeFrame(16, 16, media::PixelFormat::nv12), 16, 16));
  EXPECT_FALSE(conv.ready());
  ASSERT_TRUE(conv.setPicture(halves(64, 36, media::PixelFormat::i420), 32, 18));  // scaled
  EXPECT_FALSE(conv.setPicture(nullptr, 32, 18));
  EXPECT_FALSE(conv.ready()) << "no picture is no picture, scaled or not";
}

}  // namespace
}  // namespace orv::stream::internal
