/*
 * Checks where frame memory comes from and how it is laid out. A FramePool lends a fixed number of
 * frames and gets each buffer back when the last reference to the frame goes, even if the pool
 * handle was dropped first. makeFrame provides single frames, used here to check plane counts,
 * sizes and alignment.
 */
#include "media/VideoFrame.h"

#include <gtest/gtest.h>

namespace orv::media {
namespace {

TEST(VideoFrameTest, PoolHandsOutAtMostItsCapacityAndTakesFramesBack) {
  auto pool = FramePool::create(64, 32, PixelFormat::nv12, 2);
  auto a = pool->acquire();
  auto b = pool->acquire();
  ASSERT_TRUE(a && b);
  // An exhausted pool returns null at once, so callers must be ready to go without a frame.
  EXPECT_FALSE(pool->acquire());
  EXPECT_EQ(pool->inUse(), 2u);
  std::uint8_t* memory = a->planes[0];
  a.reset();
  auto c = pool->acquire();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->planes[0], memory);  // the same buffer again, nothing allocated
}

TEST(VideoFrameTest, AFrameMayOutliveItsPool) {
  auto pool = FramePool::create(16, 16, PixelFormat::i010, 1);
  auto frame = pool->acquire();
  // Drops the pool handle while its only frame is still out; the later frame.reset() must then
  // work without it.
  pool.reset();
  frame->planes[0][0] = 1;  // still valid memory
  frame.reset();
}

TEST(VideoFrameTest, PlanesFollowTheLayout) {
  // Odd sizes round up, so chroma is 4 x 3. nv12 needs 4 pairs = 8 bytes per row, and p010 doubles
  // that to 16.
  struct Case {
    PixelFormat format;
    int planes;
    int chromaWidthBytes;  // of a 7 x 5 picture
  } cases[] = {{PixelFormat::nv12, 2, 8},
               {PixelFormat::i420, 3, 4},
               {PixelFormat::p010, 2, 16},
               {PixelFormat::i010, 3, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(pixelFormatName(c.format));
    auto f = makeFrame(7, 5, c.format);
    EXPECT_EQ(planeCount(c.format), c.planes);
    EXPECT_EQ(f->planeHeight(1), 3);
    EXPECT_EQ(f->planeWidth(1) * (isTenBit(c.format) ? 2 : 1), c.chromaWidthBytes);
    for (int i = 0; i < c.planes; ++i) {
      EXPECT_NE(f->planes[static_cast<std::size_t>(i)], nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f->planes[static_cast<std::size_t>(i)]) % 64, 0u);
      EXPECT_GE(f->strides[static_cast<std::size_t>(i)], c.chromaWidthBytes);
    }
    if (c.planes == 2) {
      // Unused plane pointers are null rather than stale.
      EXPECT_EQ(f->planes[2], nullptr);
    }
  }
}

}  // namespace
}  // namespace orv::media
