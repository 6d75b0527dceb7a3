#pragma once
// The codec of a video stream. Its raw value travels in a card's `decoders` and names
// the codec in log lines.

#include <cstdint>
#include <optional>
#include <string_view>

namespace orv::model {

struct DeviceInfo;

enum class VideoCodec { hevc, h264 };

// The largest stream sent with H.264; a larger one is scaled into it.
inline constexpr std::int64_t kH264MaxWidth = 3840;
inline constexpr std::int64_t kH264MaxHeight = 2160;

// "hevc" or "h264".
std::string_view rawValue(VideoCodec codec);
// The codec of exactly "hevc" or "h264"; anything else gives none.
std::optional<VideoCodec> videoCodecFromRaw(std::string_view raw);

// The codec to send to a peer, from its card: HEVC when it reported no decoders or
// lists "hevc", H.264 otherwise (also for an empty list).
VideoCodec chooseVideoCodec(const DeviceInfo& peer);

}  // namespace orv::model
