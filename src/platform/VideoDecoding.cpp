/*
 * Checks a stream's parameter sets and turns them into a shared, immutable format description.
 * buildFormat() validates first and copies only afterwards, so a refused list yields an error and
 * no description. The first fault found ends the check, and its message counts the sets from 1.
 */
#include "platform/VideoDecoding.h"

namespace orv::platform {
namespace {

using base::Errc;
using base::makeError;

// Unit types of ITU-T H.264 and H.265 table 7-1.
constexpr int kAvcSps = 7, kAvcPps = 8;
constexpr int kHevcVps = 32, kHevcSps = 33, kHevcPps = 34;

}  // namespace

const char* decodingStatusName(DecodingStatus status) {
  switch (status) {
    case DecodingStatus::unknown:
      return "unknown";
    case DecodingStatus::rendering:
      return "rendering";
    case DecodingStatus::failed:
      return "failed";
  }
  return "?";
}

base::Status validateParameterSets(media::VideoCodec codec, std::span<const base::ByteView> sets) {
  bool hevc = codec == media::VideoCodec::hevc;
  bool vps = false, sps = false, pps = false;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    base::ByteView set = sets[i];
    std::string which = "parameter set " + std::to_string(i + 1);
    // Must come first: the checks below read set[0].
    if (set.empty()) return makeError(Errc::invalidInput, which + " is empty");
    if ((set[0] & 0x80) != 0) return makeError(Errc::invalidInput, which + " has the forbidden bit set");
    // The low three bits of the second header byte hold the temporal id plus one, so zero is
    // invalid. A set starting 0x40 0x01 passes; 0x40 0x00 is refused.
    if (hevc && (set.size() < 2 || (set[1] & 0x07) == 0)) {
      return makeError(Errc::invalidInput, which + " has no valid HEVC unit header");
    }
    int type = media::nalType(set[0], codec);
    if (hevc) {
      vps |= type == kHevcVps;
      sps |= type == kHevcSps;
      pps |= type == kHevcPps;
    } else {
      sps |= type == kAvcSps;
      pps |= type == kAvcPps;
    }
    if (!media::isParameterSet(type, codec)) {
      return makeError(Errc::invalidInput, which + " is a unit of type " + std::to_string(type));
    }
  }
  // Only presence counts here: order is free and repeats pass. H.264 has no VPS, so its absence
  // matters for HEVC alone.
  if (hevc && !vps) return makeError(Errc::invalidInput, "no video parameter set");
  if (!sps) return makeError(Errc::invalidInput, "no sequence parameter set");
  if (!pps) return makeError(Errc::invalidInput, "no picture parameter set");
  return {};
}

base::Result<VideoFormatPtr> buildFormat(media::VideoCodec codec, std::span<const base::ByteView> sets) {
  if (auto st = validateParameterSets(codec, sets); !st.ok()) return st.error();
  auto format = std::make_shared<VideoFormatDescription>();
  format->codec = codec;
  // Deep copies, so the description stays valid after the caller's views end.
  for (base::ByteView set : sets) format->parameterSets.emplace_back(set.begin(), set.end());
  return VideoFormatPtr(std::move(format));
}

}  // namespace orv::platform
