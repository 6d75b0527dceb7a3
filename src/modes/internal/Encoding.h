#pragma once
// What the self test's encoder checks share: an encoder's settings in one call, and a run
// of synthetic frames through it.

#include <cstdint>
#include <vector>

#include "base/Clock.h"
#include "model/VideoPacket.h"
#include "stream/sender/VideoEncoder.h"

namespace orv::modes::internal {

stream::VideoEncoder::Params encoderParams(model::VideoCodec codec, int width, int height, bool tenBit,
                                           std::int64_t bitrate, int fps, bool lowLatency, bool maxQuality);

struct EncodedFrames {
  std::vector<model::VideoPacket> packets;  // in arrival order; failed frames are not kept
  double msPerFrame = 0;                    // the encoding and the flush, over all frames asked for
};

// Builds `count` synthetic frames of the encoder's size and layout (before the clock
// starts), encodes them in order and flushes. Sets the encoder's onPacket.
EncodedFrames encodeSynthetic(stream::VideoEncoder& encoder, int count, base::Clock& clock);

}  // namespace orv::modes::internal
