#pragma once
// One encoded video frame and its binary form, the whole body of a video frame on the
// peer link. All numbers are little-endian:
//
//   offset 0   8 bytes  timestamp, the IEEE 754 binary64 bit pattern
//   offset 8   1 byte   flags: bit 0 keyframe, bit 1 H.264 (clear: HEVC); bits 2-7 are
//                       written as 0 and ignored when read
//   offset 9   1 byte   n, the number of parameter sets (0 to 255)
//   offset 10           n times: a 4-byte length L, then the set's L bytes
//   then                data, to the end of the body (possibly empty)
//
// There is no magic number, version or checksum; the frame around it gives the length.
//
// Every received frame passes parse(), so it is built for that: VideoPacketView::parse
// copies nothing (its spans point into the received body), VideoPacket::parse copies
// each byte once.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/Bytes.h"
#include "base/Result.h"
#include "model/VideoCodec.h"

namespace orv::model {

// The writer holds the count in one byte and each length in four.
inline constexpr std::size_t kMaxParameterSets = 255;
inline constexpr std::uint64_t kMaxParameterSetBytes = 0xFFFFFFFFu;

struct VideoPacketView;

struct VideoPacket {
  double timestamp = 0;  // seconds on the sender's monotonic clock when the frame went to the encoder
  bool keyframe = false;
  // For a keyframe the codec's parameter sets as raw NAL units (no start codes, no
  // length prefixes) in the encoder's order; empty for other frames.
  std::vector<base::Bytes> parameterSets;
  // The encoded frame as the encoder emits it: NAL units, each behind its 4-byte
  // big-endian length.
  base::Bytes data;
  VideoCodec codec = VideoCodec::hevc;

  // The binary form. Refused (invalidInput) with more than 255 parameter sets or a set
  // of 4 GiB or more, which the form cannot hold.
  base::Result<base::Bytes> serialize() const;
  // The packet in `body`, or none when the body is shorter than what it announces.
  static std::optional<VideoPacket> parse(base::ByteView body);

  VideoPacketView view() const;
};

// A packet whose bytes live elsewhere: a received body, or an encoder's output buffer.
struct VideoPacketView {
  double timestamp = 0;
  bool keyframe = false;
  std::vector<base::ByteView> parameterSets;
  base::ByteView data;
  VideoCodec codec = VideoCodec::hevc;

  // As VideoPacket::serialize; `data` is copied once, straight into the output.
  base::Result<base::Bytes> serialize() const;
  // As VideoPacket::parse, copying nothing: the spans point into `body`.
  static std::optional<VideoPacketView> parse(base::ByteView body);

  // An owning copy (one copy of every byte).
  VideoPacket toPacket() const;
};

}  // namespace orv::model
