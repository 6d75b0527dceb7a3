#pragma once
// A moving BGRX test picture that gives an encoder real work: a drifting colour gradient,
// a white box that travels across it and a band of fine stripes, different in every frame.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace orv::test {

inline void paintPattern(std::uint8_t* dst, int stride, int width, int height, int frame) {
  int boxSize = std::max(8, height / 5);
  int boxX = (frame * 7) % std::max(1, width - boxSize);
  int boxY = (frame * 3) % std::max(1, height - boxSize);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(dst + static_cast<std::ptrdiff_t>(y) * stride);
    bool stripes = y % 64 < 8;
    for (int x = 0; x < width; ++x) {
      std::uint32_t r = static_cast<std::uint32_t>((x + frame * 4) * 255 / std::max(1, width)) & 0xff;
      std::uint32_t g = static_cast<std::uint32_t>((y + frame * 2) * 255 / std::max(1, height)) & 0xff;
      std::uint32_t b = static_cast<std::uint32_t>((x + y) / 8 + frame) & 0xff;
      if (stripes) r = g = b = ((x + frame) / 2) % 2 ? 230 : 20;
      if (x >= boxX && x < boxX + boxSize && y >= boxY && y < boxY + boxSize) r = g = b = 255;
      row[x] = b | (g << 8) | (r << 16);
    }
  }
}

inline std::vector<std::uint8_t> patternImage(int width, int height, int frame) {
  std::vector<std::uint8_t> image(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  paintPattern(image.data(), width * 4, width, height, frame);
  return image;
}

}  // namespace orv::test
