#pragma once
// The codec of a video stream. Its raw value travels in a card's `decoders` and names the
// codec in log lines.

#include "base/RawEnum.h"

namespace orv::media {

enum class VideoCodecCase { hevc, h264 };

struct VideoCodec : base::RawEnum<VideoCodec, VideoCodecCase, 2> {
  using RawEnum::RawEnum;
  using enum VideoCodecCase;
  static constexpr Cases kCases{{{hevc, "hevc"}, {h264, "h264"}}};
};

}  // namespace orv::media
