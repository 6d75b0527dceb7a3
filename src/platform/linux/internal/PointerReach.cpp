#include "platform/linux/internal/PointerReach.h"

#include <algorithm>

namespace orv::platform::linux_::internal {

bool pointerReaches(const PixelRect& target, const std::vector<PixelRect>& crtcs) {
  if (target.width <= 0 || target.height <= 0 || crtcs.empty()) return true;
  // Apart: not every CRTC can be reached from the first through CRTCs that touch or
  // overlap (corners count) — the server's own test.
  auto touch = [](const PixelRect& a, const PixelRect& b) {
    return std::max(a.x, b.x) <= std::min(a.x + a.width, b.x + b.width) &&
           std::max(a.y, b.y) <= std::min(a.y + a.height, b.y + b.height);
  };
  std::vector<bool> reached(crtcs.size(), false);
  std::vector<std::size_t> todo = {0};
  reached[0] = true;
  while (!todo.empty()) {
    const std::size_t i = todo.back();
    todo.pop_back();
    for (std::size_t j = 0; j < crtcs.size(); ++j) {
      if (!reached[j] && touch(crtcs[i], crtcs[j])) {
        reached[j] = true;
        todo.push_back(j);
      }
    }
  }
  if (std::find(reached.begin(), reached.end(), false) != reached.end()) return true;
  // Covered: every cell of the grid the CRTCs' edges cut the target into lies in one.
  std::vector<int> xs = {target.x, target.x + target.width}, ys = {target.y, target.y + target.height};
  for (const auto& c : crtcs) {
    for (int x : {c.x, c.x + c.width}) {
      if (x > target.x && x < target.x + target.width) xs.push_back(x);
    }
    for (int y : {c.y, c.y + c.height}) {
      if (y > target.y && y < target.y + target.height) ys.push_back(y);
    }
  }
  std::sort(xs.begin(), xs.end());
  std::sort(ys.begin(), ys.end());
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
      if (xs[i] == xs[i + 1] || ys[j] == ys[j + 1]) continue;
      const bool inside = std::any_of(crtcs.begin(), crtcs.end(), [&](const PixelRect& c) {
        return c.x <= xs[i] && xs[i + 1] <= c.x + c.width && c.y <= ys[j] && ys[j + 1] <= c.y + c.height;
      });
      if (!inside) return false;
    }
  }
  return true;
}

}  // namespace orv::platform::linux_::internal
