/*
 * Searches the peer's reported decoders for HEVC's exact raw value; other entries are not
 * examined, so they never change the choice.
 */
#include "model/VideoCodec.h"

#include <algorithm>

#include "model/DeviceInfo.h"

namespace orv::model {

VideoCodec chooseVideoCodec(const DeviceInfo& peer) {
  if (!peer.decoders) return VideoCodec::hevc;
  const auto& list = *peer.decoders;
  bool hevc = std::find(list.begin(), list.end(), VideoCodec(VideoCodec::hevc).rawValue()) != list.end();
  return hevc ? VideoCodec::hevc : VideoCodec::h264;
}

}  // namespace orv::model
