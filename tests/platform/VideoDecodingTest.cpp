/*
 * Hands lists of H.264 and HEVC parameter sets to validateParameterSets and expects success or the
 * error invalidInput. The cases cover missing, empty, damaged and foreign sets, as well as
 * repeated PPS, which are allowed.
 */
#include "platform/VideoDecoding.h"

#include <gtest/gtest.h>

namespace orv::platform {
namespace {

using base::Bytes;
using media::VideoCodec;

TEST(VideoDecodingTest, ParameterSetsAreCheckedBeforeAFormatIsBuilt) {
  const Bytes sps = {0x67, 0x42, 0x00, 0x1f}, pps = {0x68, 0xce, 0x38, 0x80};
  const Bytes vps = {0x40, 0x01, 0x0c}, hsps = {0x42, 0x01, 0x01}, hpps = {0x44, 0x01, 0xc1};
  struct Case {
    const char* name;
    VideoCodec codec;
    std::vector<Bytes> sets;
    bool ok;
  } cases[] = {
      {"H.264 SPS and PPS", VideoCodec::h264, {sps, pps}, true},
      {"H.264 with two PPS", VideoCodec::h264, {sps, pps, pps}, true},
      {"HEVC VPS, SPS and PPS", VideoCodec::hevc, {vps, hsps, hpps}, true},
      {"no sets", VideoCodec::h264, {}, false},
      {"H.264 without PPS", VideoCodec::h264, {sps}, false},
      {"H.264 without SPS", VideoCodec::h264, {pps}, false},
      {"HEVC without VPS", VideoCodec::hevc, {hsps, hpps}, false},
      {"an empty set", VideoCodec::h264, {sps, {}, pps}, false},
      {"the forbidden bit", VideoCodec::h264, {sps, {0xe8, 0xce}}, false},
      {"HEVC forbidden bit", VideoCodec::hevc, {vps, {0xc2, 0x01}, hpps}, false},
      {"HEVC one-byte header", VideoCodec::hevc, {vps, {0x42}, hpps}, false},
      {"HEVC temporal id 0", VideoCodec::hevc, {vps, {0x42, 0x00}, hpps}, false},
      {"a slice among the sets", VideoCodec::h264, {sps, pps, {0x65, 0x88}}, false},
      {"HEVC sets passed as H.264", VideoCodec::h264, {vps, hsps, hpps}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The views point into c.sets, which outlives the call.
    std::vector<base::ByteView> views(c.sets.begin(), c.sets.end());
    auto st = validateParameterSets(c.codec, views);
    EXPECT_EQ(st.ok(), c.ok);
    if (!st.ok()) {
      EXPECT_EQ(st.error().code, base::Errc::invalidInput);
    }
  }
}

}  // namespace
}  // namespace orv::platform
