/*
 * Turns an encoded frame into its byte form and back. The view does the work in both directions:
 * the owning packet wraps its buffers in spans to write, and copies the spans into buffers of its
 * own after a parse. Writing checks every limit before it appends the first byte, and reading
 * takes the fields in the order they were written. A parsed view is valid only while the body it
 * was read from stays alive and unchanged.
 */
#include "model/VideoPacket.h"

#include <array>
#include <bit>
#include <string>

#include "base/ByteReader.h"

namespace orv::model {
namespace {

constexpr std::uint8_t kKeyframeBit = 0x01;
constexpr std::uint8_t kH264Bit = 0x02;
constexpr std::size_t kHeaderBytes = 10;  // timestamp, flags, count
constexpr std::size_t kLengthBytes = 4;

void appendLE32(base::Bytes& out, std::uint32_t v) {
  std::array<std::uint8_t, 4> b{};
  base::writeLE32(b.data(), v);
  out.insert(out.end(), b.begin(), b.end());
}

}  // namespace

base::Result<base::Bytes> VideoPacketView::serialize() const {
  // The count is narrowed to one byte below: 256 sets would be written as 0, and a reader would
  // take their lengths and bytes for frame data.
  if (parameterSets.size() > kMaxParameterSets) {
    return base::makeError(base::Errc::invalidInput, "a video packet holds at most 255 parameter sets, not " +
                                                         std::to_string(parameterSets.size()));
  }
  std::size_t setBytes = 0;
  for (const auto& set : parameterSets) {
    if (set.size() > kMaxParameterSetBytes) {
      return base::makeError(base::Errc::invalidInput, "a parameter set of 4 GiB or more");
    }
    setBytes += kLengthBytes + set.size();
  }
  base::Bytes out;
  // One buffer for everything, so data is appended without a reallocation.
  out.reserve(kHeaderBytes + setBytes + data.size());
  std::array<std::uint8_t, 8> stamp{};
  // The bit pattern is stored, not a converted number, so the timestamp comes back exactly.
  base::writeLE64(stamp.data(), std::bit_cast<std::uint64_t>(timestamp));
  out.insert(out.end(), stamp.begin(), stamp.end());
  // HEVC leaves its bit clear, so an H.264 keyframe gives 3 and an HEVC keyframe 1.
  std::uint8_t flags = 0;
  if (keyframe) flags |= kKeyframeBit;
  if (codec == VideoCodec::h264) flags |= kH264Bit;
  out.push_back(flags);
  out.push_back(static_cast<std::uint8_t>(parameterSets.size()));
  for (const auto& set : parameterSets) {
    appendLE32(out, static_cast<std::uint32_t>(set.size()));
    out.insert(out.end(), set.begin(), set.end());
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::optional<VideoPacketView> VideoPacketView::parse(base::ByteView body) {
  base::ByteReader reader(body);
  auto stamp = reader.u64();
  auto flags = reader.u8();
  auto count = reader.u8();
  if (!stamp || !flags || !count) return std::nullopt;
  // Every set takes at least its length field: a count that the body cannot hold is
  // refused before anything is allocated for it.
  if (std::size_t{*count} * kLengthBytes > reader.remaining()) return std::nullopt;
  VideoPacketView view;
  view.timestamp = std::bit_cast<double>(*stamp);
  view.keyframe = (*flags & kKeyframeBit) != 0;
  view.codec = (*flags & kH264Bit) != 0 ? VideoCodec::h264 : VideoCodec::hevc;
  view.parameterSets.reserve(*count);
  for (unsigned i = 0; i < *count; ++i) {
    auto length = reader.u32();
    if (!length) return std::nullopt;
    // Widening to 64 bits keeps a length of 2^31 or more positive.
    auto set = reader.bytes(std::int64_t{*length});
    if (!set) return std::nullopt;
    view.parameterSets.push_back(*set);
  }
  // No length precedes the data, so whatever follows the last set belongs to it; this must stay
  // the last read.
  view.data = reader.rest();
  return view;
}

VideoPacket VideoPacketView::toPacket() const {
  VideoPacket packet;
  packet.timestamp = timestamp;
  packet.keyframe = keyframe;
  packet.codec = codec;
  packet.parameterSets.reserve(parameterSets.size());
  for (const auto& set : parameterSets) packet.parameterSets.emplace_back(set.begin(), set.end());
  packet.data.assign(data.begin(), data.end());
  return packet;
}

// The spans point into this packet's buffers, so the packet must outlive the view and keep its
// buffers unchanged meanwhile.
VideoPacketView VideoPacket::view() const {
  VideoPacketView v;
  v.timestamp = timestamp;
  v.keyframe = keyframe;
  v.codec = codec;
  v.parameterSets.reserve(parameterSets.size());
  for (const auto& set : parameterSets) v.parameterSets.emplace_back(set);
  v.data = data;
  return v;
}

base::Result<base::Bytes> VideoPacket::serialize() const { return view().serialize(); }

std::optional<VideoPacket> VideoPacket::parse(base::ByteView body) {
  auto view = VideoPacketView::parse(body);
  if (!view) return std::nullopt;
  return view->toPacket();
}

}  // namespace orv::model
