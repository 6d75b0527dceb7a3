#pragma once
// Which codec a stream to a peer uses (media::VideoCodec), and how large an H.264 stream
// may be.

#include <cstdint>

#include "media/VideoCodec.h"

namespace orv::model {

struct DeviceInfo;

using media::VideoCodec;

// The largest stream sent with H.264; a larger one is scaled into it.
inline constexpr std::int64_t kH264MaxWidth = 3840;
inline constexpr std::int64_t kH264MaxHeight = 2160;

// The codec to send to a peer, from its card: HEVC when it reported no decoders or
// lists "hevc", H.264 otherwise (also for an empty list).
VideoCodec chooseVideoCodec(const DeviceInfo& peer);

}  // namespace orv::model
