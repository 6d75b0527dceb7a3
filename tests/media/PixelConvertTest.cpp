/*
 * Checks convertBgrx, which turns BGRX pixels into 4:2:0 video frames, for two chroma layouts at
 * two bit depths. Pictures are built as 32-bit words, converted, and read back through sample(),
 * which hides layout and depth so that the same expectations serve all four formats. Colours are
 * compared with bt709VideoRange to within one code, whereas a conversion in bands must match a
 * single pass byte for byte.
 */
#include "media/PixelConvert.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace orv::media {
namespace {

using Image = std::vector<std::uint32_t>;  // BGRX, one word per pixel

// Blue sits in the lowest byte, so on a little-endian machine the bytes lie in memory as B, G, R,
// X. The X byte stays zero.
std::uint32_t bgrx(int r, int g, int b) {
  return static_cast<std::uint32_t>(b) | (static_cast<std::uint32_t>(g) << 8) |
         (static_cast<std::uint32_t>(r) << 16);
}

FramePtr convert(const Image& image, int w, int h, PixelFormat format) {
  auto frame = makeFrame(w, h, format);
  convertBgrx(reinterpret_cast<const std::uint8_t*>(image.data()), w * 4, *frame);
  return frame;
}

// One sample of plane p at (x, y); for interleaved chroma x counts Cb Cr pairs and
// `second` picks Cr. p010 is shifted down to its 10-bit value.
int sample(const VideoFrame& f, int plane, int x, int y, bool second = false) {
  // Strides count bytes, not samples, so the row is found before the sample width matters.
  const std::uint8_t* row = f.planes[static_cast<std::size_t>(plane)] +
                            static_cast<std::ptrdiff_t>(y) * f.strides[static_cast<std::size_t>(plane)];
  bool interleaved = planeCount(f.format) == 2 && plane == 1;
  // The Cr of pair 3 is at index 7. In the ten-bit formats that index is doubled again below,
  // since each sample takes two bytes.
  int index = interleaved ? 2 * x + (second ? 1 : 0) : x;
  if (!isTenBit(f.format)) return row[index];
  int word = row[2 * index] | (row[2 * index + 1] << 8);
  // p010 holds its ten bits at the top of the word, i010 at the bottom: 940 is stored as 60160 in
  // p010 and as 940 in i010.
  return f.format == PixelFormat::p010 ? word >> 6 : word;
}
int cb(const VideoFrame& f, int x, int y) { return sample(f, 1, x, y); }
// Cr is the second half of each pair in plane 1 when there are two planes, otherwise it has plane
// 2 to itself.
int cr(const VideoFrame& f, int x, int y) {
  return planeCount(f.format) == 2 ? sample(f, 1, x, y, true) : sample(f, 2, x, y);
}

constexpr PixelFormat kFormats[] = {PixelFormat::nv12, PixelFormat::i420, PixelFormat::p010,
                                    PixelFormat::i010};

TEST(PixelConvertTest, FlatColoursMatchTheBt709VideoRangeFormula) {
  struct Colour {
    const char* name;
    int r, g, b;
  } colours[] = {{"black", 0, 0, 0},  {"white", 255, 255, 255}, {"red", 255, 0, 0},      {"green", 0, 255, 0},
                 {"blue", 0, 0, 255}, {"grey", 128, 128, 128},  {"orange", 250, 140, 20}};
  for (PixelFormat format : kFormats) {
    for (const auto& c : colours) {
      SCOPED_TRACE(std::string(pixelFormatName(format)) + " " + c.name);
      int bits = isTenBit(format) ? 10 : 8;
      Ycc want = bt709VideoRange(c.r, c.g, c.b, bits);
      auto f = convert(Image(16 * 4, bgrx(c.r, c.g, c.b)), 16, 4, format);
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 16; ++x) EXPECT_NEAR(sample(*f, 0, x, y), want.y, 1) << x << "," << y;
      }
      // Chroma has half the luma size in both directions, so 16 x 4 pixels give 8 x 2 samples.
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 8; ++x) {
          EXPECT_NEAR(cb(*f, x, y), want.cb, 1);
          EXPECT_NEAR(cr(*f, x, y), want.cr, 1);
        }
      }
    }
  }
  // The ends of the range are exact.
  auto white = convert(Image(4, bgrx(255, 255, 255)), 2, 2, PixelFormat::nv12);
  // White is 16 + 219 = 235 in 8 bits. In 10 bits the codes are four times as large: black is 16 *
  // 4 = 64 and neutral chroma 128 * 4 = 512.
  EXPECT_EQ(sample(*white, 0, 0, 0), 235);
  auto black = convert(Image(4, bgrx(0, 0, 0)), 2, 2, PixelFormat::p010);
  EXPECT_EQ(sample(*black, 0, 0, 0), 64);
  EXPECT_EQ(cb(*black, 0, 0), 512);
}

TEST(PixelConvertTest, ChromaIsTheAverageOfEachBlockAndOddEdgesPairWithThemselves) {
  // 3 x 3: a 2x2 block of red, green, blue and white, then an odd column and row.
  const int w = 3, h = 3;
  // Read as rows of three pixels; the line breaks here do not follow the picture's rows.
  Image image = {bgrx(255, 0, 0),  bgrx(0, 255, 0),   bgrx(10, 20, 30),  bgrx(0, 0, 255), bgrx(255, 255, 255),
                 bgrx(50, 60, 70), bgrx(200, 100, 0), bgrx(0, 100, 200), bgrx(90, 90, 90)};
  for (PixelFormat format : kFormats) {
    SCOPED_TRACE(pixelFormatName(format));
    int bits = isTenBit(format) ? 10 : 8;
    auto f = convert(image, w, h, format);
    auto check = [&](int cx, int cy, int r, int g, int b) {
      Ycc want = bt709VideoRange(r, g, b, bits);
      EXPECT_NEAR(cb(*f, cx, cy), want.cb, 1) << cx << "," << cy;
      EXPECT_NEAR(cr(*f, cx, cy), want.cr, 1) << cx << "," << cy;
    };
    // Integer division truncates 510 / 4 to 127; the tolerance of one code absorbs this.
    check(0, 0, (255 + 0 + 0 + 255) / 4, (0 + 255 + 0 + 255) / 4, (0 + 0 + 255 + 255) / 4);
    check(1, 0, (10 + 50) / 2, (20 + 60) / 2, (30 + 70) / 2);  // last column: two pixels
    check(0, 1, (200 + 0) / 2, 100, (0 + 200) / 2);            // last row: two pixels
    check(1, 1, 90, 90, 90);                                   // the corner alone
    // Luma is not averaged: each pixel keeps its own value, also at the odd corner.
    EXPECT_NEAR(sample(*f, 0, 2, 2), bt709VideoRange(90, 90, 90, bits).y, 1);
  }
}

TEST(PixelConvertTest, BandsGiveTheSamePictureAsOnePass) {
  // Both sizes are odd, so the last column and the last row have no partner for their chroma.
  const int w = 37, h = 11;
  Image image(w * h);
  for (std::size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0xffffffu;
  for (PixelFormat format : kFormats) {
    SCOPED_TRACE(pixelFormatName(format));
    auto whole = convert(image, w, h, format);
    auto banded = makeFrame(w, h, format);
    const auto* src = reinterpret_cast<const std::uint8_t*>(image.data());
    // The arguments are first row and row count, and src stays at the top of the picture for every
    // band. Bands start on even rows because two picture rows share one chroma row; a split inside
    // such a pair would separate the pixels to be averaged. The last band is row 10 alone.
    convertBgrx(src, w * 4, *banded, 0, 4);
    convertBgrx(src, w * 4, *banded, 4, 6);
    convertBgrx(src, w * 4, *banded, 10, 1);
    for (int p = 0; p < planeCount(format); ++p) {
      // planeWidth counts Cb and Cr separately in interleaved planes, so 37 pixels give 38
      // samples, or 76 bytes in p010. Padding behind the row is left out of the comparison.
      std::size_t rowBytes = static_cast<std::size_t>(whole->planeWidth(p)) * (isTenBit(format) ? 2 : 1);
      for (int y = 0; y < whole->planeHeight(p); ++y) {
        auto at = [&](const VideoFrame& f) {
          return f.planes[static_cast<std::size_t>(p)] +
                 static_cast<std::ptrdiff_t>(y) * f.strides[static_cast<std::size_t>(p)];
        };
        ASSERT_EQ(std::memcmp(at(*whole), at(*banded), rowBytes), 0) << "plane " << p << " row " << y;
      }
    }
  }
}

TEST(PixelConvertTest, P010KeepsItsLowBitsClear) {
  auto f = convert(Image(4 * 2, bgrx(123, 45, 67)), 4, 2, PixelFormat::p010);
  for (int p = 0; p < 2; ++p) {
    const std::uint8_t* row = f->planes[static_cast<std::size_t>(p)];
    // sample() shifts these six bits away, so the colour tests above would not notice them being
    // set. Only the low byte of each word holds them.
    for (int i = 0; i < f->planeWidth(p); ++i) EXPECT_EQ(row[2 * i] & 0x3f, 0);
  }
}

}  // namespace
}  // namespace orv::media
