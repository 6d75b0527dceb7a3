#include "stream/sender/StreamPlan.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace orv::stream {
namespace {

constexpr std::int64_t kMinWidth = 1280;
constexpr std::int64_t kMinHeight = 720;
constexpr std::int64_t kMaxWidth = 5120;
constexpr std::int64_t kMaxHeight = 2880;
constexpr std::int64_t kWiredCap = 150000000;
constexpr std::int64_t kOtherCap = 90000000;
constexpr double kWiredBitsPerPixel = 0.16;
constexpr double kOtherBitsPerPixel = 0.045;
constexpr std::int64_t kSharedFloor = 20000000;

// Scales w x h by the factor that fits it into maxW x maxH and rounds each side down to a
// multiple of `multiple`; nothing when the factor is not a number.
std::optional<std::pair<std::int64_t, std::int64_t>> fitted(std::int64_t w, std::int64_t h, std::int64_t maxW,
                                                            std::int64_t maxH, std::int64_t multiple) {
  const double s = std::min(static_cast<double>(maxW) / static_cast<double>(w),
                            static_cast<double>(maxH) / static_cast<double>(h));
  if (!std::isfinite(s)) return std::nullopt;
  auto side = [&](std::int64_t v) {
    return static_cast<std::int64_t>(std::trunc(static_cast<double>(v) * s)) / multiple * multiple;
  };
  return std::pair(side(w), side(h));
}

}  // namespace

std::optional<StreamPlan> planStream(const StreamRequest& r) {
  std::int64_t w = std::max(r.peer.panelWidth, kMinWidth);
  std::int64_t h = std::max(r.peer.panelHeight, kMinHeight);
  if (w > kMaxWidth || h > kMaxHeight) {
    auto fit = fitted(w, h, kMaxWidth, kMaxHeight, 2);
    if (!fit) return std::nullopt;
    std::tie(w, h) = *fit;
  }
  // Below the floor only a panel of absurd proportions gets here (one side fitted to
  // nothing); the resolution option must not divide by it.
  if (w < 2 || h < 2) return std::nullopt;

  const model::StreamSize size = r.resolution.streamSize(w, h);
  StreamPlan p;
  p.hiDPI = size.hiDPI;
  p.codec = model::chooseVideoCodec(r.peer);
  std::int64_t width = size.width;
  std::int64_t height = size.height;
  if (p.codec == model::VideoCodec::h264 &&
      (width > model::kH264MaxWidth || height > model::kH264MaxHeight)) {
    auto fit = fitted(width, height, model::kH264MaxWidth, model::kH264MaxHeight, 4);
    if (!fit) return std::nullopt;
    std::tie(width, height) = *fit;
  }
  if (width < 2 || height < 2) return std::nullopt;
  p.width = static_cast<int>(width);
  p.height = static_cast<int>(height);

  const bool hevc = p.codec == model::VideoCodec::hevc;
  p.maxQuality = r.colorMode == model::ColorMode::full && r.lowLatency && hevc;
  p.tenBit = r.colorMode.tenBit() && hevc;
  p.fps = p.maxQuality ? 30 : 60;

  const bool wired = link::isWired(r.linkKind);
  const std::int64_t cap = wired ? kWiredCap : kOtherCap;
  const auto raw = static_cast<std::int64_t>(static_cast<double>(width) * static_cast<double>(height) *
                                             p.fps * (wired ? kWiredBitsPerPixel : kOtherBitsPerPixel));
  p.bitrate = std::min(cap, p.maxQuality ? cap : raw);
  if (!wired && r.wirelessShare >= 2) p.bitrate = std::max(p.bitrate / r.wirelessShare, kSharedFloor);
  p.maxOutstanding = wired ? 2 : 3;
  return p;
}

double clampedPanelMM(double mm) {
  if (!std::isfinite(mm)) return 0;
  return std::clamp(mm, 0.0, kMaxPanelMM);
}

}  // namespace orv::stream
