#pragma once
// Between the global point space and a desktop framebuffer in pixels. Each axis is mapped
// by a monotone piecewise-linear function whose slope over a stretch is the largest scale
// of the displays covering it (1 between displays), so displays that do not overlap in
// points do not overlap in pixels, and touching ones still touch.

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/DisplaySystem.h"

namespace orv::platform::internal {

struct LayoutItem {
  double origin = 0;  // on the axis being mapped
  double length = 0;  // in the space being mapped from
  int scale = 1;
};

// Maps every item's origin. `inverse` maps pixels to points (slope 1 / scale). The result
// is relative to the smallest origin, which maps to 0.
inline std::vector<double> mapAxis(const std::vector<LayoutItem>& items, bool inverse) {
  std::vector<double> cuts;
  for (const auto& it : items) {
    cuts.push_back(it.origin);
    cuts.push_back(it.origin + it.length);
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  // position[i] = image of cuts[i]
  std::vector<double> position(cuts.size(), 0.0);
  for (std::size_t i = 1; i < cuts.size(); ++i) {
    const double a = cuts[i - 1], b = cuts[i];
    int scale = 0;
    for (const auto& it : items) {
      if (it.length > 0 && it.origin <= a && it.origin + it.length >= b) scale = std::max(scale, it.scale);
    }
    if (scale <= 0) scale = 1;
    const double slope = inverse ? 1.0 / scale : static_cast<double>(scale);
    position[i] = position[i - 1] + (b - a) * slope;
  }
  std::vector<double> out;
  out.reserve(items.size());
  for (const auto& it : items) {
    auto k = static_cast<std::size_t>(std::lower_bound(cuts.begin(), cuts.end(), it.origin) - cuts.begin());
    out.push_back(position[k]);
  }
  return out;
}

struct PlacedDisplay {
  PointRect bounds;  // points
  int scale = 1;     // pixels per point
};

// The framebuffer rectangles of displays laid out in points; the top-left-most corner of
// the layout becomes pixel (0, 0).
inline std::vector<PixelRect> pixelLayout(const std::vector<PlacedDisplay>& displays) {
  std::vector<LayoutItem> xs, ys;
  for (const auto& d : displays) {
    xs.push_back({d.bounds.x, d.bounds.width, d.scale});
    ys.push_back({d.bounds.y, d.bounds.height, d.scale});
  }
  auto px = mapAxis(xs, false);
  auto py = mapAxis(ys, false);
  std::vector<PixelRect> out;
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const auto& d = displays[i];
    out.push_back({static_cast<int>(std::lround(px[i])), static_cast<int>(std::lround(py[i])),
                   static_cast<int>(std::lround(d.bounds.width * d.scale)),
                   static_cast<int>(std::lround(d.bounds.height * d.scale))});
  }
  return out;
}

// The point origins of displays lying in a framebuffer, with the display at `anchor`
// (the main display) at (0, 0). Sizes in points are the pixel sizes over the scale.
inline std::vector<PointRect> pointLayout(const std::vector<PixelRect>& rects, const std::vector<int>& scales,
                                          std::size_t anchor) {
  std::vector<LayoutItem> xs, ys;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    xs.push_back({static_cast<double>(rects[i].x), static_cast<double>(rects[i].width), scales[i]});
    ys.push_back({static_cast<double>(rects[i].y), static_cast<double>(rects[i].height), scales[i]});
  }
  auto px = mapAxis(xs, true);
  auto py = mapAxis(ys, true);
  const double ox = anchor < px.size() ? px[anchor] : 0;
  const double oy = anchor < py.size() ? py[anchor] : 0;
  std::vector<PointRect> out;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const double s = scales[i] > 0 ? scales[i] : 1;
    out.push_back({std::round(px[i] - ox), std::round(py[i] - oy), rects[i].width / s, rects[i].height / s});
  }
  return out;
}

}  // namespace orv::platform::internal
