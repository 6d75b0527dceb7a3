#include "model/VideoCodec.h"

#include <algorithm>

#include "model/DeviceInfo.h"

namespace orv::model {

std::string_view rawValue(VideoCodec codec) {
  switch (codec) {
    case VideoCodec::hevc:
      return "hevc";
    case VideoCodec::h264:
      return "h264";
  }
  return "hevc";
}

std::optional<VideoCodec> videoCodecFromRaw(std::string_view raw) {
  if (raw == "hevc") return VideoCodec::hevc;
  if (raw == "h264") return VideoCodec::h264;
  return std::nullopt;
}

VideoCodec chooseVideoCodec(const DeviceInfo& peer) {
  if (!peer.decoders) return VideoCodec::hevc;
  const auto& list = *peer.decoders;
  bool hevc = std::find(list.begin(), list.end(), rawValue(VideoCodec::hevc)) != list.end();
  return hevc ? VideoCodec::hevc : VideoCodec::h264;
}

}  // namespace orv::model
