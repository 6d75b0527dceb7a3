/*
 * Derives the affine Y'CbCr to R'G'B' map from a picture's matrix, range and bit depth, and
 * applies it on the CPU to three-plane pictures. yuvToRgb() computes the map in floating point;
 * fixedFor() turns it into integers for convertToBgrx(), which picks a row loop by sample size and
 * processor. The loop is written once as a template and compiled into an AVX2 and a baseline
 * wrapper.
 */
#include "media/YuvToRgb.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "media/internal/CpuLoops.h"

namespace orv::media {
namespace {

struct LumaWeights {
  double kr, kb;
};

// ITU-R BT.709, BT.601 and BT.2020 (non-constant luminance).
LumaWeights weights(ColourMatrix m) {
  switch (m) {
    case ColourMatrix::bt709:
      return {0.2126, 0.0722};
    case ColourMatrix::bt601:
      return {0.299, 0.114};
    case ColourMatrix::bt2020:
      return {0.2627, 0.0593};
  }
  return {0.2126, 0.0722};
}

// The map in 16 fraction bits, for 8-bit output: channel = (ky * (Y - yOff) + k * (C - cOff)
// + half) >> 16. The largest term (10-bit chroma) stays below 2^25.
constexpr int kShift = 16;
// The map's distinct factors, scaled for 0 to 255 output: red has no Cb term, blue no Cr term, and
// luma weighs the same in all three channels. The offsets are whole code values, subtracted before
// multiplying, so they add no rounding error.
struct Fixed {
  std::int32_t ky, rv, gu, gv, bu;
  std::int32_t yOff, cOff;
};

Fixed fixedFor(const VideoFrame& f, int bits) {
  const YuvToRgbRows m = yuvToRgb(f.matrix, f.fullRange, bits);
  // In 8-bit video range the luma factor is 1/219 * 255 * 65536, rounded to 76309. White, Y = 235,
  // then gives 219 * 76309 = 16711671, which channel() rounds to 255.
  auto fix = [](double v) { return static_cast<std::int32_t>(std::lround(v * 255 * (1 << kShift))); };
  const int unit = 1 << (bits - 8);
  return {fix(m[0][0]), fix(m[0][2]), fix(m[1][1]), fix(m[1][2]), fix(m[2][1]), f.fullRange ? 0 : 16 * unit,
          128 * unit};
}

[[gnu::always_inline]] inline std::uint32_t channel(std::int32_t v) {
  // The clamp is needed because codes can map outside 0 to 255: video range Y below 16 with
  // neutral chroma comes out negative.
  return static_cast<std::uint32_t>(std::clamp((v + (1 << (kShift - 1))) >> kShift, 0, 255));
}

[[gnu::always_inline]] inline std::uint32_t pixel(std::int32_t y, std::int32_t r, std::int32_t g,
                                                  std::int32_t b) {
  return 0xFF000000u | (channel(y + r) << 16) | (channel(y + g) << 8) | channel(y + b);
}

// One row: each chroma sample's three terms once, for its two pixels.
template <class In>
[[gnu::always_inline]] inline void row(const In* __restrict y, const In* __restrict u, const In* __restrict v,
                                       std::uint32_t* __restrict out, int w, const Fixed& k) {
  const int pairs = w / 2;
  for (int x = 0; x < pairs; ++x) {
    const std::int32_t cb = static_cast<std::int32_t>(u[x]) - k.cOff;
    const std::int32_t cr = static_cast<std::int32_t>(v[x]) - k.cOff;
    const std::int32_t r = k.rv * cr;
    const std::int32_t g = k.gu * cb + k.gv * cr;
    const std::int32_t b = k.bu * cb;
    const std::int32_t y0 = k.ky * (static_cast<std::int32_t>(y[2 * x]) - k.yOff);
    const std::int32_t y1 = k.ky * (static_cast<std::int32_t>(y[2 * x + 1]) - k.yOff);
    out[2 * x] = pixel(y0, r, g, b);
    out[2 * x + 1] = pixel(y1, r, g, b);
  }
  // The odd last pixel has a chroma sample to itself: at w = 5, pairs is 2 and pixel 4 uses u[2]
  // and v[2].
  if (w % 2 != 0) {
    const std::int32_t cb = static_cast<std::int32_t>(u[pairs]) - k.cOff;
    const std::int32_t cr = static_cast<std::int32_t>(v[pairs]) - k.cOff;
    out[w - 1] = pixel(k.ky * (static_cast<std::int32_t>(y[w - 1]) - k.yOff), k.rv * cr,
                       k.gu * cb + k.gv * cr, k.bu * cb);
  }
}

template <class In>
[[gnu::always_inline]] inline void rows(const VideoFrame& f, std::uint8_t* dst, int stride, int first,
                                        int count, const Fixed& k) {
  auto plane = [&](int i, int r) {
    const auto n = static_cast<std::size_t>(i);
    return reinterpret_cast<const In*>(f.planes[n] + static_cast<std::ptrdiff_t>(r) * f.strides[n]);
  };
  for (int r = first; r < first + count; ++r) {
    // Rows 4 and 5 both read chroma row 2. `dst` is indexed by picture row, so a band is given the
    // whole picture's buffer, not its own start.
    row<In>(plane(0, r), plane(1, r / 2), plane(2, r / 2),
            reinterpret_cast<std::uint32_t*>(dst + static_cast<std::ptrdiff_t>(r) * stride), f.width, k);
  }
}

using RowsFn = void (*)(const VideoFrame&, std::uint8_t*, int, int, int, const Fixed&);

struct Layouts {
  RowsFn i420, i010;
};

template <class In>
void rowsBaseline(const VideoFrame& f, std::uint8_t* dst, int stride, int first, int count, const Fixed& k) {
  rows<In>(f, dst, stride, first, count, k);
}
constexpr Layouts kBaseline = {rowsBaseline<std::uint8_t>, rowsBaseline<std::uint16_t>};

// rows() and the loops below it are always inlined, so their code is compiled here with AVX2
// enabled; as ordinary calls they would keep the baseline instructions.
template <class In>
ORV_AVX2 void rowsAvx2(const VideoFrame& f, std::uint8_t* dst, int stride, int first, int count,
                       const Fixed& k) {
  rows<In>(f, dst, stride, first, count, k);
}
constexpr Layouts kAvx2 = {rowsAvx2<std::uint8_t>, rowsAvx2<std::uint16_t>};

const Layouts& layouts() { return internal::loopsForThisCpu(kAvx2, kBaseline); }

}  // namespace

YuvToRgbRows yuvToRgb(ColourMatrix matrix, bool fullRange, int bits) {
  const auto [kr, kb] = weights(matrix);
  const double kg = 1 - kr - kb;
  const double unit = static_cast<double>(1 << (bits - 8));  // one 8-bit step in this depth's codes
  // Y' = (Y - yOff) * yScale, Pb/Pr = (C - cOff) * cScale
  const double yOff = fullRange ? 0 : 16 * unit;
  const double yScale = fullRange ? 1.0 / ((1 << bits) - 1) : 1.0 / (219 * unit);
  const double cOff = 128 * unit;
  const double cScale = fullRange ? 1.0 / ((1 << bits) - 1) : 1.0 / (224 * unit);
  // R' = Y' + 2(1-kr) Pr; B' = Y' + 2(1-kb) Pb; G' from the luma equation.
  const double rCr = 2 * (1 - kr);
  const double bCb = 2 * (1 - kb);
  // Solving Y' = kr R' + kg G' + kb B' for G' gives these two; for BT.709 they are about -0.187
  // and -0.468.
  const double gCb = -bCb * kb / kg;
  const double gCr = -rCr * kr / kg;
  auto line = [&](double aCb, double aCr) {
    // The last entry folds in both offsets, so the map takes raw codes. At Cb = Cr = cOff the
    // chroma parts cancel and leave grey: 8-bit video range Y = 235 gives 1 in all three rows.
    return std::array<double, 4>{yScale, aCb * cScale, aCr * cScale,
                                 -yOff * yScale - cOff * cScale * (aCb + aCr)};
  };
  return {line(0, rCr), line(gCb, gCr), line(bCb, 0)};
}

bool convertToBgrx(const VideoFrame& src, std::uint8_t* dst, int dstStride, int firstRow, int rowCount) {
  assert(firstRow % 2 == 0);
  rowCount = std::min(rowCount, src.height - firstRow);
  // An empty band writes nothing but still answers whether the format is supported, as a filled
  // one would.
  if (firstRow < 0 || rowCount <= 0)
    return src.format == PixelFormat::i420 || src.format == PixelFormat::i010;
  switch (src.format) {
    case PixelFormat::i420:
      layouts().i420(src, dst, dstStride, firstRow, rowCount, fixedFor(src, 8));
      return true;
    case PixelFormat::i010:
      layouts().i010(src, dst, dstStride, firstRow, rowCount, fixedFor(src, 10));
      return true;
    case PixelFormat::nv12:
    case PixelFormat::p010:
      return false;
  }
  return false;
}

}  // namespace orv::media
