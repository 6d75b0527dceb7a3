#pragma once
// H.264 and HEVC NAL units: from the start-code form that FFmpeg's encoders write
// (Annex B) to the form a video packet carries, the parameter sets apart and every other
// unit behind a 4-byte big-endian length (the sample form of ISO/IEC 14496-15).

#include <cstdint>
#include <span>
#include <vector>

#include "base/Bytes.h"
#include "media/VideoCodec.h"

namespace orv::media {

struct AccessUnit {
  // Parameter sets in stream order, without start codes: SPS and PPS (H.264), VPS, SPS and
  // PPS (HEVC). Empty when the access unit carried none.
  std::vector<base::Bytes> parameterSets;
  // Every other NAL unit (access unit delimiters dropped), each behind its length.
  base::Bytes data;
  // An IDR picture was in the access unit.
  bool idr = false;
};

// Splits one encoded picture. 3- and 4-byte start codes are both accepted; trailing zero
// bytes before a start code belong to no unit. Bytes before the first start code are
// ignored; empty units are dropped.
AccessUnit splitAnnexB(base::ByteView stream, VideoCodec codec);

// The NAL unit type of a unit's first byte.
int nalType(std::uint8_t firstByte, VideoCodec codec);
bool isParameterSet(int type, VideoCodec codec);

// The reverse, for decoders that want start codes (tests, the receiving side): each
// length-prefixed unit of `data` behind a 4-byte start code. A length running past the end
// gives an empty result.
base::Bytes lengthPrefixedToAnnexB(base::ByteView data);

// The same where the units lie: each 4-byte length becomes the 4-byte start code
// 00 00 00 01. False (with `data` partly rewritten) when there is no unit, a unit is
// empty, a length runs past the end or fewer than 4 bytes are left for one.
bool lengthPrefixedToAnnexBInPlace(std::span<std::uint8_t> data);

}  // namespace orv::media
