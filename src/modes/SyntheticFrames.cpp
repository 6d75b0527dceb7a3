/*
 * Computes test pictures in which each sample follows from its plane, position and frame index, so
 * the same arguments give the same picture. To save work, syntheticFrame evaluates syntheticSample
 * only for rows that differ, has store write them in the layout of the pixel format, and has
 * repeatRow copy them down the plane. Samples are computed as 8-bit values whatever the format.
 */
#include "modes/SyntheticFrames.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace orv::modes {
namespace {

using media::PixelFormat;

// Writes one row of 8-bit values into plane memory of the format's sample size and bit position.
void store(std::uint8_t* row, const std::vector<std::uint8_t>& values, PixelFormat format) {
  switch (format) {
    case PixelFormat::nv12:
    case PixelFormat::i420:
      std::memcpy(row, values.data(), values.size());
      return;
    case PixelFormat::p010:
    case PixelFormat::i010: {
      // A value of 200 becomes 51200 (0xC800) in p010 and 800 (0x0320) in i010.
      const int shift = format == PixelFormat::p010 ? 8 : 2;  // 10 bits high in the word, or low
      for (std::size_t x = 0; x < values.size(); ++x) {
        auto word = static_cast<std::uint16_t>(values[x] << shift);
        // The low byte is written first whatever the byte order of the machine. Each sample takes
        // two bytes, so the row needs twice values.size() bytes.
        row[2 * x] = static_cast<std::uint8_t>(word & 0xFF);
        row[2 * x + 1] = static_cast<std::uint8_t>(word >> 8);
      }
      return;
    }
  }
}

// Copies a filled row into rows [from, to) of a plane.
void repeatRow(const media::VideoFrame& f, int plane, int from, int to) {
  const auto p = static_cast<std::size_t>(plane);
  const std::size_t stride = static_cast<std::size_t>(f.strides[p]);
  // Starts after from, which is the source row. Whole strides are copied, padding included.
  for (int y = from + 1; y < to; ++y) {
    std::memcpy(f.planes[p] + static_cast<std::size_t>(y) * stride,
                f.planes[p] + static_cast<std::size_t>(from) * stride, stride);
  }
}

}  // namespace

int syntheticSample(int plane, int x, int y, int index) {
  // Brightness climbs one step per 8 columns and per 16 rows, and the pattern moves 40 columns
  // left with each frame. For x=16, y=32, index=1 the sum is 2 + (56 >> 3) = 9.
  if (plane == 0) return ((y >> 4) + ((x + 40 * index) >> 3)) % 256;
  return 96 + x % 64;
}

media::FramePtr syntheticFrame(int width, int height, PixelFormat format, int index) {
  media::FramePtr frame;
  try {
    frame = media::makeFrame(width, height, format);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  const media::VideoFrame& f = *frame;
  const bool planar = media::planeCount(format) == 3;

  // Luma: the row changes every 16 rows only.
  std::vector<std::uint8_t> values(static_cast<std::size_t>(f.planeWidth(0)));
  const auto lumaStride = static_cast<std::size_t>(f.strides[0]);
  // The last band may be short: with 1080 rows, band 67 starts at row 1072 and the std::min stops
  // it at 1080.
  for (int band = 0; band * 16 < f.planeHeight(0); ++band) {
    const int y = band * 16;
    for (std::size_t x = 0; x < values.size(); ++x) {
      values[x] = static_cast<std::uint8_t>(syntheticSample(0, static_cast<int>(x), y, index));
    }
    store(f.planes[0] + static_cast<std::size_t>(y) * lumaStride, values, format);
    repeatRow(f, 0, y, std::min(y + 16, f.planeHeight(0)));
  }

  // Chroma: one row, repeated.
  if (!planar) {
    values.assign(static_cast<std::size_t>(f.planeWidth(1)), 0);
    for (std::size_t x = 0; x < values.size(); ++x) {
      values[x] = static_cast<std::uint8_t>(syntheticSample(1, static_cast<int>(x), 0, index));
    }
    store(f.planes[1], values, format);
    repeatRow(f, 1, 0, f.planeHeight(1));
  } else {
    for (int plane = 1; plane <= 2; ++plane) {
      values.assign(static_cast<std::size_t>(f.planeWidth(plane)), 0);
      for (std::size_t j = 0; j < values.size(); ++j) {
        // Plane 1 takes the even positions of the interleaved chroma row and plane 2 the odd ones,
        // so planar and semi-planar frames show the same colours. For j=5 these are positions 10
        // and 11, giving 106 and 107.
        values[j] =
            static_cast<std::uint8_t>(syntheticSample(1, static_cast<int>(2 * j) + plane - 1, 0, index));
      }
      store(f.planes[static_cast<std::size_t>(plane)], values, format);
      repeatRow(f, plane, 0, f.planeHeight(plane));
    }
  }
  return frame;
}

std::vector<media::FramePtr> syntheticFrames(int width, int height, PixelFormat format, int count) {
  std::vector<media::FramePtr> frames;
  frames.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // A frame that could not be allocated is left out, so the result can be shorter than count,
    // and a position in it need not equal the frame's index. count must not be negative.
    if (auto frame = syntheticFrame(width, height, format, i)) frames.push_back(std::move(frame));
  }
  return frames;
}

}  // namespace orv::modes
