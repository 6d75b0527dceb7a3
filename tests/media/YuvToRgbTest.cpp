#include "media/YuvToRgb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "media/PixelConvert.h"

namespace orv::media {
namespace {

struct Rgb {
  int r, g, b;
};

// The forward transform (the encoder's side) for any of the three matrices and ranges, in
// code values before rounding.
struct Exact {
  double y, cb, cr;
};
Exact forward(Rgb c, ColourMatrix m, bool full, int bits) {
  const double kr = m == ColourMatrix::bt709 ? 0.2126 : m == ColourMatrix::bt601 ? 0.299 : 0.2627;
  const double kb = m == ColourMatrix::bt709 ? 0.0722 : m == ColourMatrix::bt601 ? 0.114 : 0.0593;
  const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
  const double y = kr * r + (1 - kr - kb) * g + kb * b;
  const double pb = (b - y) / (2 * (1 - kb)), pr = (r - y) / (2 * (1 - kr));
  const double unit = 1 << (bits - 8), top = (1 << bits) - 1;
  if (full) return {y * top, 128 * unit + pb * top, 128 * unit + pr * top};
  return {(16 + 219 * y) * unit, (128 + 224 * pb) * unit, (128 + 224 * pr) * unit};
}

struct Ycc {
  int y, cb, cr;
};
Ycc rounded(Exact v, int bits) {
  auto code = [&](double x) { return static_cast<int>(std::lround(std::clamp(x, 0.0, (1 << bits) - 1.0))); };
  return {code(v.y), code(v.cb), code(v.cr)};
}

// A picture of one colour, given as code values.
FramePtr flat(int w, int h, PixelFormat format, Ycc v, ColourMatrix m, bool full) {
  FramePtr f = makeFrame(w, h, format);
  f->matrix = m;
  f->fullRange = full;
  const int values[3] = {v.y, v.cb, v.cr};
  for (int p = 0; p < 3; ++p) {
    for (int row = 0; row < f->planeHeight(p); ++row) {
      std::uint8_t* line = f->planes[static_cast<std::size_t>(p)] +
                           static_cast<std::ptrdiff_t>(row) * f->strides[static_cast<std::size_t>(p)];
      for (int x = 0; x < f->planeWidth(p); ++x) {
        if (format == PixelFormat::i010) {
          reinterpret_cast<std::uint16_t*>(line)[x] = static_cast<std::uint16_t>(values[p]);
        } else {
          line[x] = static_cast<std::uint8_t>(values[p]);
        }
      }
    }
  }
  return f;
}

Rgb unpack(std::uint32_t p) {
  return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
}

TEST(YuvToRgbTest, EveryMatrixRangeAndDepthComesBack) {
  const Rgb colours[] = {{0, 0, 0},     {255, 255, 255}, {255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                         {40, 40, 200}, {200, 40, 40},   {18, 130, 77}, {250, 250, 5}, {128, 128, 128}};
  for (auto m : {ColourMatrix::bt709, ColourMatrix::bt601, ColourMatrix::bt2020}) {
    for (bool full : {false, true}) {
      for (auto format : {PixelFormat::i420, PixelFormat::i010}) {
        const int bits = format == PixelFormat::i010 ? 10 : 8;
        for (const Rgb& c : colours) {
          SCOPED_TRACE(testing::Message() << "matrix " << static_cast<int>(m) << " full " << full << " bits "
                                          << bits << " rgb " << c.r << "," << c.g << "," << c.b);
          const Exact exact = forward(c, m, full, bits);
          // The affine rows the shader uses are the exact inverse...
          const auto rows = yuvToRgb(m, full, bits);
          const int want[3] = {c.r, c.g, c.b};
          for (int k = 0; k < 3; ++k) {
            const auto& row = rows[static_cast<std::size_t>(k)];
            const double out = (row[0] * exact.y + row[1] * exact.cb + row[2] * exact.cr + row[3]) * 255;
            EXPECT_NEAR(out, want[k], 1e-6) << "channel " << k;
          }
          // ...and the CPU conversion of the rounded codes gives back the colour, within the
          // codes' own rounding (an 8-bit chroma step is about two steps of blue or red).
          const int tolerance = bits == 8 ? 2 : 1;
          FramePtr f = flat(4, 2, format, rounded(exact, bits), m, full);
          std::vector<std::uint32_t> out(8);
          ASSERT_TRUE(convertToBgrx(*f, reinterpret_cast<std::uint8_t*>(out.data()), 16, 0, 2));
          for (std::uint32_t p : out) {
            const Rgb got = unpack(p);
            EXPECT_LE(std::abs(got.r - c.r), tolerance);
            EXPECT_LE(std::abs(got.g - c.g), tolerance);
            EXPECT_LE(std::abs(got.b - c.b), tolerance);
            EXPECT_EQ(p >> 24, 0xFFu);
          }
        }
      }
    }
  }
}

TEST(YuvToRgbTest, TheCaptureConversionRoundTripsExactlyEnough) {
  // What our own sender produces (BT.709 video range) comes back within two steps per
  // channel (chroma is shared by 2 x 2 pixels, so flat areas are compared).
  constexpr int w = 8, h = 4;
  std::vector<std::uint32_t> bgrx(w * h, 0x00CC3322u);  // r 0xCC, g 0x33, b 0x22
  for (auto format : {PixelFormat::i420, PixelFormat::i010}) {
    FramePtr f = makeFrame(w, h, format);
    convertBgrx(reinterpret_cast<const std::uint8_t*>(bgrx.data()), w * 4, *f);
    std::vector<std::uint32_t> back(w * h);
    ASSERT_TRUE(convertToBgrx(*f, reinterpret_cast<std::uint8_t*>(back.data()), w * 4, 0, h));
    for (std::uint32_t p : back) {
      const Rgb got = unpack(p);
      EXPECT_LE(std::abs(got.r - 0xCC), 2) << pixelFormatName(format);
      EXPECT_LE(std::abs(got.g - 0x33), 2);
      EXPECT_LE(std::abs(got.b - 0x22), 2);
    }
  }
}

TEST(YuvToRgbTest, OutOfRangeCodesClampInsteadOfWrapping) {
  struct Case {
    const char* name;
    Ycc v;
    Rgb expect;
  } cases[] = {
      {"below black", {0, 128, 128}, {0, 0, 0}},
      {"above white", {255, 128, 128}, {255, 255, 255}},
      {"extreme chroma", {235, 255, 255}, {255, 160, 255}},
      {"negative chroma", {16, 0, 0}, {0, 96, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FramePtr f = flat(2, 2, PixelFormat::i420, c.v, ColourMatrix::bt709, false);
    std::uint32_t out[4];
    ASSERT_TRUE(convertToBgrx(*f, reinterpret_cast<std::uint8_t*>(out), 8, 0, 2));
    const Rgb got = unpack(out[0]);
    EXPECT_NEAR(got.r, c.expect.r, 1);
    EXPECT_NEAR(got.g, c.expect.g, 1);
    EXPECT_NEAR(got.b, c.expect.b, 1);
  }
}

TEST(YuvToRgbTest, ABandConvertsOnlyItsRowsAndAnOddWidthKeepsItsLastColumn) {
  constexpr int w = 5, h = 6;
  FramePtr f = flat(w, h, PixelFormat::i420, {126, 128, 128}, ColourMatrix::bt709, false);  // mid grey
  // The last column's chroma differs: it has a chroma sample of its own.
  for (int row = 0; row < 3; ++row) f->planes[2][static_cast<std::ptrdiff_t>(row) * f->strides[2] + 2] = 240;
  std::vector<std::uint32_t> out(w * h, 0x12345678u);
  ASSERT_TRUE(convertToBgrx(*f, reinterpret_cast<std::uint8_t*>(out.data()), w * 4, 2, 2));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = out[static_cast<std::size_t>(y * w + x)];
      if (y < 2 || y >= 4) {
        EXPECT_EQ(p, 0x12345678u) << x << "," << y;
      } else if (x == w - 1) {
        EXPECT_GT(unpack(p).r, unpack(p).b + 50) << "the red-shifted last column";
      } else {
        EXPECT_EQ(p, 0xFF808080u) << x << "," << y;
      }
    }
  }
  // A band that runs past the picture stops at its last row; other layouts are refused.
  EXPECT_TRUE(convertToBgrx(*f, reinterpret_cast<std::uint8_t*>(out.data()), w * 4, 4, 100));
  EXPECT_FALSE(convertToBgrx(*makeFrame(4, 4, PixelFormat::nv12), reinterpret_cast<std::uint8_t*>(out.data()),
                             16, 0, 4));
}

}  // namespace
}  // namespace orv::media
