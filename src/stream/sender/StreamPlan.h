#pragma once
// What a sending session streams to one receiver: the stream's size, codec, bit depth,
// frame rate and bit rate, and how many frames may be between encoder and network, all
// from the receiver's card, the user's settings and the link. Pure: no platform, any
// thread.

#include <cstdint>
#include <optional>

#include "link/LinkKind.h"
#include "model/DeviceInfo.h"
#include "model/SettingsTypes.h"
#include "model/VideoCodec.h"

namespace orv::stream {

struct StreamRequest {
  // The receiver's panel in pixels and its decoders (the codec follows them).
  model::DeviceInfo peer;
  model::ResolutionOption resolution = model::ResolutionOption::auto_;
  model::ColorMode colorMode = model::ColorMode::standard;
  bool lowLatency = false;
  link::LinkKind linkKind = link::LinkKind::other;
  // 1 + the other running sending sessions on links that are not wired.
  int wirelessShare = 1;
};

struct StreamPlan {
  int width = 0;  // pixels of the stream and of the virtual display
  int height = 0;
  bool hiDPI = false;
  model::VideoCodec codec = model::VideoCodec::hevc;
  bool tenBit = false;
  bool maxQuality = false;  // full colour with low latency on HEVC: the encoder's best, at 30 fps
  int fps = 60;
  std::int64_t bitrate = 0;  // bits per second
  int maxOutstanding = 2;    // frames between the encoder's input and the network's acceptance

  bool operator==(const StreamPlan&) const = default;
};

// Panels are raised to at least 1280 x 720, fitted into 5120 x 2880 (sides rounded down to
// even numbers), scaled by the resolution option, and for H.264 fitted into 3840 x 2160
// (sides rounded down to multiples of 4). Bit rate: 0.16 bit per pixel and frame on a wired
// link (at most 150 Mbit/s), 0.045 on others (at most 90 Mbit/s); maximum quality takes the
// cap; a link that is not wired and shared by several sessions gives each its share, but
// at least 20 Mbit/s. Nothing when a side comes out below 2 pixels (a peer's absurd panel).
std::optional<StreamPlan> planStream(const StreamRequest& request);

// A peer's physical panel size as a virtual display may be described with: millimetres
// between 0 and kMaxPanelMM, anything not finite as 0 (unknown).
inline constexpr double kMaxPanelMM = 10000;
double clampedPanelMM(double mm);

}  // namespace orv::stream
