#pragma once
// What tests check of displays and of their captured pictures.

#include <cstdint>
#include <string>
#include <vector>

#include "media/PixelConvert.h"
#include "platform/DisplaySystem.h"

namespace orv::test {

inline bool pixelsIntersect(const platform::PixelRect& a, const platform::PixelRect& b) {
  return a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 && a.x < b.x + b.width &&
         b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Which displays of a display system share an area, in points or in framebuffer pixels:
// one line per overlapping pair, naming both and where; empty when none overlap. A
// display that mirrors another shows that one's picture wherever it lies (on a server
// that cannot scale it covers more than the display it shows) and is left out.
inline std::vector<std::string> overlappingDisplays(const std::vector<platform::DisplayInfo>& displays) {
  auto describe = [](const platform::DisplayInfo& d) {
    return d.name + " (" + std::to_string(d.id) + ") at " + std::to_string(d.bounds.x) + "," +
           std::to_string(d.bounds.y) + " " + std::to_string(d.bounds.width) + "x" +
           std::to_string(d.bounds.height) + " pt, pixel " + std::to_string(d.pixelBounds.x) + "," +
           std::to_string(d.pixelBounds.y);
  };
  std::vector<std::string> out;
  for (std::size_t i = 0; i < displays.size(); ++i) {
    for (std::size_t j = i + 1; j < displays.size(); ++j) {
      const auto& a = displays[i];
      const auto& b = displays[j];
      if (a.mirrors != 0 || b.mirrors != 0) continue;
      if (a.bounds.intersects(b.bounds) || pixelsIntersect(a.pixelBounds, b.pixelBounds)) {
        out.push_back(describe(a) + " overlaps " + describe(b));
      }
    }
  }
  return out;
}

// The luma that a picture of one colour (BGRX) has once captured.
inline std::uint8_t lumaOf(std::uint32_t bgrx) {
  std::vector<std::uint32_t> pixels(4, bgrx);
  auto f = media::makeFrame(2, 2, media::PixelFormat::nv12);
  media::convertBgrx(reinterpret_cast<const std::uint8_t*>(pixels.data()), 8, *f);
  return f->planes[0][0];
}

}  // namespace orv::test
