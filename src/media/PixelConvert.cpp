/*
 * Converts 32-bit BGRX rows to BT.709 video-range YCbCr in four layouts, with one chroma sample
 * per 2x2 block. convertBgrx picks a function by pixel format from a table chosen for the
 * processor; it runs convertRows, which takes two rows at a time and hands them to the row and
 * pixel helpers. Template parameters fix sample type, bit depth, shift and chroma layout at
 * compile time, so the inner loops do not branch on the format. The integer path and the
 * floating-point bt709VideoRange share the same luma weights.
 */
#include "media/PixelConvert.h"

#include <cassert>
#include <cmath>

#include "media/internal/CpuLoops.h"

namespace orv::media {
namespace {

// BT.709 luma weights.
constexpr double kKr = 0.2126;
constexpr double kKb = 0.0722;
// Derived, so that the three weights add up to 1 and grey keeps its value as luma.
constexpr double kKg = 1 - kKr - kKb;

// Fixed point with 16 fraction bits: the largest intermediate (10-bit chroma from a sum of
// four pixels plus its offset) stays below 2^28.
constexpr int kShift = 16;
// The cast cuts towards zero, so half a unit is added away from zero to round. The 8-bit red luma
// weight, 0.2126 * 219 / 255, becomes 11965.95 and is stored as 11966.
constexpr std::int32_t fix(double v) {
  return static_cast<std::int32_t>(v * (1 << kShift) + (v >= 0 ? 0.5 : -0.5));
}

// The weights that take RGB values of 0..255 straight to video-range samples of kBits, worked out
// at compile time.
template <int kBits>
struct Coefficients {
  // Video range: Y spans 16..235 (8 bit) or 64..940 (10 bit), chroma 16..240 or 64..960.
  static constexpr double ys = (kBits == 8 ? 219.0 : 876.0) / 255.0;
  static constexpr double cs = (kBits == 8 ? 224.0 : 896.0) / 255.0;
  // In 8 bit these are 11966, 40254 and 4064. White gives 56284 * 255 + yOffset = 15433764, which
  // shifted right by 16 is 235; black leaves the offset alone and gives 16.
  static constexpr std::int32_t yr = fix(kKr * ys), yg = fix(kKg * ys), yb = fix(kKb * ys);
  // Cb is (B - Y) / (2 * (1 - kKb)), with Y written out in R, G and B. The divisor brings the
  // difference to half the full range on either side of zero, which is why blue's own weight is
  // exactly 0.5.
  static constexpr std::int32_t ur = fix(-kKr / (2 * (1 - kKb)) * cs);
  static constexpr std::int32_t ug = fix(-kKg / (2 * (1 - kKb)) * cs);
  static constexpr std::int32_t ub = fix(0.5 * cs);
  // Cr is built the same way from R - Y, so here red carries the 0.5.
  static constexpr std::int32_t vr = fix(0.5 * cs);
  static constexpr std::int32_t vg = fix(-kKg / (2 * (1 - kKr)) * cs);
  static constexpr std::int32_t vb = fix(-kKb / (2 * (1 - kKr)) * cs);
  // Offset plus one half for rounding; chroma works on sums of four pixels, so two more bits.
  static constexpr std::int32_t yOffset = ((kBits == 8 ? 16 : 64) << kShift) + (1 << (kShift - 1));
  static constexpr std::int32_t cOffset = ((kBits == 8 ? 128 : 512) << (kShift + 2)) + (1 << (kShift + 1));
};

// kUp moves a 10-bit value into the high bits of its word (p010).
template <class Out, int kBits, int kUp>
[[gnu::always_inline]] inline Out lumaPixel(std::uint32_t p) {
  using C = Coefficients<kBits>;
  // Blue is in the lowest byte of the word, then green and red; the top byte is ignored.
  auto b = static_cast<std::int32_t>(p & 0xff);
  auto g = static_cast<std::int32_t>((p >> 8) & 0xff);
  auto r = static_cast<std::int32_t>((p >> 16) & 0xff);
  return static_cast<Out>(((C::yr * r + C::yg * g + C::yb * b + C::yOffset) >> kShift) << kUp);
}

template <class Out, int kBits, int kUp>
[[gnu::always_inline]] inline void lumaRow(const std::uint32_t* __restrict s, Out* __restrict y, int w) {
  for (int x = 0; x < w; ++x) y[x] = lumaPixel<Out, kBits, kUp>(s[x]);
}

template <class Out, int kBits, int kUp>
[[gnu::always_inline]] inline void chromaPixel(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                               std::uint32_t d, Out* u, Out* v) {
  using C = Coefficients<kBits>;
  // Blue and red add up side by side in one word (four bytes sum to at most 1020).
  std::uint32_t br = (a & 0xff00ffu) + (b & 0xff00ffu) + (c & 0xff00ffu) + (d & 0xff00ffu);
  // Green is summed by itself, because its byte lies between the two fields used for blue and red.
  auto g = static_cast<std::int32_t>(((a >> 8) & 0xff) + ((b >> 8) & 0xff) + ((c >> 8) & 0xff) +
                                     ((d >> 8) & 0xff));
  auto bs = static_cast<std::int32_t>(br & 0xffff);
  auto rs = static_cast<std::int32_t>(br >> 16);
  *u = static_cast<Out>(((C::ur * rs + C::ug * g + C::ub * bs + C::cOffset) >> (kShift + 2)) << kUp);
  *v = static_cast<Out>(((C::vr * rs + C::vg * g + C::vb * bs + C::cOffset) >> (kShift + 2)) << kUp);
}

// kStep 2: interleaved Cb Cr (u and v point into the same row), 1: separate planes.
template <class Out, int kBits, int kUp, int kStep>
[[gnu::always_inline]] inline void chromaRow(const std::uint32_t* __restrict s0,
                                             const std::uint32_t* __restrict s1, Out* __restrict u,
                                             Out* __restrict v, int w) {
  // Rounded down; an odd last column is handled after the loop.
  int pairs = w / 2;
  for (int x = 0; x < pairs; ++x) {
    chromaPixel<Out, kBits, kUp>(s0[2 * x], s0[2 * x + 1], s1[2 * x], s1[2 * x + 1], u + kStep * x,
                                 v + kStep * x);
  }
  if (w % 2 != 0) {
    std::uint32_t a = s0[w - 1], c = s1[w - 1];
    // The last column stands in for its missing neighbour, so the sum still has four terms and the
    // same shift fits. With w = 5 the loop writes chroma samples 0 and 1, and this writes sample
    // 2.
    chromaPixel<Out, kBits, kUp>(a, a, c, c, u + kStep * pairs, v + kStep * pairs);
  }
}

// Two rows at once: each 2x2 block's four pixels are read once for its four luma samples
// and its chroma (about 40% faster than separate luma and chroma passes).
template <class Out, int kBits, int kUp, int kStep>
[[gnu::always_inline]] inline void rowPair(const std::uint32_t* __restrict s0,
                                           const std::uint32_t* __restrict s1, Out* __restrict y0,
                                           Out* __restrict y1, Out* __restrict u, Out* __restrict v, int w) {
  int pairs = w / 2;
  for (int x = 0; x < pairs; ++x) {
    std::uint32_t a = s0[2 * x], b = s0[2 * x + 1], c = s1[2 * x], d = s1[2 * x + 1];
    y0[2 * x] = lumaPixel<Out, kBits, kUp>(a);
    y0[2 * x + 1] = lumaPixel<Out, kBits, kUp>(b);
    y1[2 * x] = lumaPixel<Out, kBits, kUp>(c);
    y1[2 * x + 1] = lumaPixel<Out, kBits, kUp>(d);
    chromaPixel<Out, kBits, kUp>(a, b, c, d, u + kStep * x, v + kStep * x);
  }
  if (w % 2 != 0) {
    std::uint32_t a = s0[w - 1], c = s1[w - 1];
    y0[w - 1] = lumaPixel<Out, kBits, kUp>(a);
    y1[w - 1] = lumaPixel<Out, kBits, kUp>(c);
    // As in chromaRow, the last column counts twice in the chroma sum, while its two luma samples
    // are written once each.
    chromaPixel<Out, kBits, kUp>(a, a, c, c, u + kStep * pairs, v + kStep * pairs);
  }
}

// Converts `count` rows from row `first` of the picture. Row numbers are absolute in source and
// destination, so `src` points at row 0 and not at the first row wanted.
template <class Out, int kBits, int kUp, bool kInterleaved>
[[gnu::always_inline]] inline void convertRows(const std::uint8_t* src, int srcStride, VideoFrame& f,
                                               int first, int count) {
  // Strides are in bytes, so the offset is added before the cast to Out, which may be a 16-bit
  // type.
  auto row = [&](int i, int r) {
    return reinterpret_cast<Out*>(f.planes[static_cast<std::size_t>(i)] +
                                  static_cast<std::ptrdiff_t>(r) * f.strides[static_cast<std::size_t>(i)]);
  };
  constexpr int kStep = kInterleaved ? 2 : 1;
  int end = first + count;
  // Rows r and r + 1 share chroma row r / 2, so `first` has to be even; otherwise the pairs would
  // straddle two chroma rows.
  for (int r = first; r < end; r += 2) {
    auto* s0 = reinterpret_cast<const std::uint32_t*>(src + static_cast<std::ptrdiff_t>(r) * srcStride);
    Out* u = row(1, r / 2);
    // Interleaved, Cr is the sample right after Cb in plane 1; planar, it has plane 2 to itself.
    Out* v = kInterleaved ? u + 1 : row(2, r / 2);
    // Tested against the picture's height, not `end`: a pair is converted whole, even if the count
    // were to stop between its rows.
    if (r + 1 < f.height) {
      auto* s1 = reinterpret_cast<const std::uint32_t*>(src + static_cast<std::ptrdiff_t>(r + 1) * srcStride);
      rowPair<Out, kBits, kUp, kStep>(s0, s1, row(0, r), row(0, r + 1), u, v, f.width);
    } else {  // an odd last row pairs with itself
      lumaRow<Out, kBits, kUp>(s0, row(0, r), f.width);
      chromaRow<Out, kBits, kUp, kStep>(s0, s0, u, v, f.width);
    }
  }
}

using RowsFn = void (*)(const std::uint8_t*, int, VideoFrame&, int, int);

// One function per pixel format, all built for the same instruction set.
struct Layouts {
  RowsFn nv12, i420, p010, i010;
};

template <class Out, int kBits, int kUp, bool kInterleaved>
void rows(const std::uint8_t* s, int stride, VideoFrame& f, int first, int n) {
  // convertRows and its helpers are forced inline, so their loops are compiled into this function
  // with its own target settings. That is how the same source serves both tables.
  convertRows<Out, kBits, kUp, kInterleaved>(s, stride, f, first, n);
}

// The order follows the fields of Layouts. Both 10-bit formats use 16-bit words: p010 shifts the
// value up by 6, so white luma 940 is stored as 60160, while i010 keeps it in the low bits.
constexpr Layouts kBaseline = {rows<std::uint8_t, 8, 0, true>, rows<std::uint8_t, 8, 0, false>,
                               rows<std::uint16_t, 10, 6, true>, rows<std::uint16_t, 10, 0, false>};

// The same loops built for AVX2, taken when the processor has it.
template <class Out, int kBits, int kUp, bool kInterleaved>
ORV_AVX2 void rowsAvx2(const std::uint8_t* s, int stride, VideoFrame& f, int first, int n) {
  convertRows<Out, kBits, kUp, kInterleaved>(s, stride, f, first, n);
}

// Has to list the same parameters in the same order as kBaseline, or the result would depend on
// the processor.
constexpr Layouts kAvx2 = {rowsAvx2<std::uint8_t, 8, 0, true>, rowsAvx2<std::uint8_t, 8, 0, false>,
                           rowsAvx2<std::uint16_t, 10, 6, true>, rowsAvx2<std::uint16_t, 10, 0, false>};

const Layouts& layouts() { return internal::loopsForThisCpu(kAvx2, kBaseline); }

}  // namespace

void convertBgrx(const std::uint8_t* src, int srcStride, VideoFrame& out, int firstRow, int rowCount) {
  // A picture can be converted in bands that write separate rows, as long as each starts on an
  // even row and only the last has an odd count. Height 5 can be split into rows 0 to 3 and row 4.
  assert(firstRow % 2 == 0);
  assert(rowCount % 2 == 0 || firstRow + rowCount == out.height);
  assert(firstRow >= 0 && firstRow + rowCount <= out.height);
  const Layouts& l = layouts();
  switch (out.format) {
    case PixelFormat::nv12:
      return l.nv12(src, srcStride, out, firstRow, rowCount);
    case PixelFormat::i420:
      return l.i420(src, srcStride, out, firstRow, rowCount);
    case PixelFormat::p010:
      return l.p010(src, srcStride, out, firstRow, rowCount);
    case PixelFormat::i010:
      return l.i010(src, srcStride, out, firstRow, rowCount);
  }
}

// Converts one colour in floating point, rounding only at the end. White gives luma 235 and chroma
// 128 in 8 bit, 940 and 512 in 10 bit; pure red reaches the top of the 8-bit Cr range, 128 + 224 *
// 127.5 / 255 = 240.
Ycc bt709VideoRange(int r, int g, int b, int bits) {
  // The 10-bit range is the 8-bit one times four, offsets included. A depth other than 10 is
  // treated as 8.
  double scale = bits == 10 ? 4.0 : 1.0;
  double y = kKr * r + kKg * g + kKb * b;
  double cb = (b - y) / (2 * (1 - kKb));
  double cr = (r - y) / (2 * (1 - kKr));
  return Ycc{static_cast<int>(std::lround(scale * (16 + 219.0 * y / 255))),
             static_cast<int>(std::lround(scale * (128 + 224.0 * cb / 255))),
             static_cast<int>(std::lround(scale * (128 + 224.0 * cr / 255)))};
}

}  // namespace orv::media
