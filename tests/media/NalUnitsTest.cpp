/*
 * Checks the way from an Annex B stream to an access unit and back. splitAnnexB sorts NAL units by
 * type: parameter sets are kept apart without any prefix, delimiters are dropped, and the rest
 * goes into data behind 4-byte big-endian lengths. The two reverse functions put start codes where
 * the lengths were, one into a new buffer and one in place.
 */
#include "media/NalUnits.h"

#include <gtest/gtest.h>

namespace orv::media {
namespace {

using base::Bytes;

TEST(NalUnitsTest, H264ParameterSetsComeApartAndTheRestGetsLengths) {
  // Leading junk, SPS and PPS behind 4-byte start codes, SEI behind a 3-byte one, IDR with
  // trailing zeros before an AUD.
  Bytes stream = {0xff, 0,    0, 0, 1, 0x67, 0x42, 0x1f, 0,    0, 0, 1, 0x68, 0xce, 0,    0,   1,
                  0x06, 0x05, 0, 0, 0, 1,    0x65, 0x88, 0x84, 0, 0, 0, 0,    1,    0x09, 0xf0};
  AccessUnit unit = splitAnnexB(stream, VideoCodec::h264);
  ASSERT_EQ(unit.parameterSets.size(), 2u);
  EXPECT_EQ(unit.parameterSets[0], (Bytes{0x67, 0x42, 0x1f}));
  EXPECT_EQ(unit.parameterSets[1], (Bytes{0x68, 0xce}));
  // SEI (2 bytes) and IDR (3 bytes) keep their stream order. The zeros after 0x84 belong to no
  // unit and must not be counted in its length.
  EXPECT_EQ(unit.data, (Bytes{0, 0, 0, 2, 0x06, 0x05, 0, 0, 0, 3, 0x65, 0x88, 0x84}));
  EXPECT_TRUE(unit.idr);
}

TEST(NalUnitsTest, HevcSetsInOrderAndANonIdrPicture) {
  Bytes stream = {0,    0,    0, 1, 0x40, 0x01, 0,    0,    0,    1, 0x42, 0x01, 0, 0,    0,    1,
                  0x44, 0x01, 0, 0, 0,    1,    0x46, 0x01, 0x50, 0, 0,    0,    1, 0x02, 0x01, 0xaa};
  AccessUnit unit = splitAnnexB(stream, VideoCodec::hevc);
  ASSERT_EQ(unit.parameterSets.size(), 3u);
  // HEVC keeps the type in bits 1 to 6 of the first byte: 0x40 >> 1 is 32 and 0x44 >> 1 is 34.
  EXPECT_EQ(nalType(unit.parameterSets[0][0], VideoCodec::hevc), 32);
  EXPECT_EQ(nalType(unit.parameterSets[2][0], VideoCodec::hevc), 34);
  EXPECT_EQ(unit.data, (Bytes{0, 0, 0, 3, 0x02, 0x01, 0xaa}));  // the delimiter (35) is gone
  EXPECT_FALSE(unit.idr);

  Bytes idr = {0, 0, 1, 0x28, 0x01, 0xaf};  // type 20, IDR_N_LP
  EXPECT_TRUE(splitAnnexB(idr, VideoCodec::hevc).idr);
}

TEST(NalUnitsTest, NothingButStartCodesGivesNothing) {
  // Zeros before a start code or at the end are stripped, which leaves both units empty, and empty
  // units are not emitted.
  AccessUnit unit = splitAnnexB(Bytes{0, 0, 1, 0, 0, 0, 1, 0, 0}, VideoCodec::h264);
  EXPECT_TRUE(unit.data.empty());
  EXPECT_TRUE(unit.parameterSets.empty());
  EXPECT_TRUE(splitAnnexB(Bytes{}, VideoCodec::hevc).data.empty());
}

TEST(NalUnitsTest, LengthPrefixedBackToStartCodes) {
  Bytes data = {0, 0, 0, 2, 0x65, 0x11, 0, 0, 0, 1, 0x41};
  // A start code is as long as the length it replaces, so the size stays the same; the in-place
  // variant depends on this.
  EXPECT_EQ(lengthPrefixedToAnnexB(data), (Bytes{0, 0, 0, 1, 0x65, 0x11, 0, 0, 0, 1, 0x41}));
  EXPECT_TRUE(lengthPrefixedToAnnexB(Bytes{0, 0, 0, 3, 0x65}).empty());  // runs past the end
  EXPECT_TRUE(lengthPrefixedToAnnexB(Bytes{0, 0, 1}).empty());           // a cut-off length
}

TEST(NalUnitsTest, LengthPrefixedToStartCodesWhereTheUnitsLie) {
  // Here empty input counts as failure. The last case would wrap if the length were added to a
  // 32-bit offset: 0xffffffff + 4 gives 3, which looks in bounds.
  struct Case {
    const char* name;
    Bytes data;
    bool ok;
  } cases[] = {
      {"two units", {0, 0, 0, 2, 0x65, 0x11, 0, 0, 0, 1, 0x41}, true},
      {"nothing", {}, false},
      {"a length past the end", {0, 0, 0, 3, 0x65}, false},
      {"an empty unit", {0, 0, 0, 0, 0, 0, 0, 1, 0x41}, false},
      {"a cut-off length behind a unit", {0, 0, 0, 1, 0x41, 0, 0}, false},
      {"a length of 4 GiB - 1", {0xff, 0xff, 0xff, 0xff, 0x41}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes copy = c.data;
    EXPECT_EQ(lengthPrefixedToAnnexBInPlace(copy), c.ok);
    // After a failure the buffer's contents are left unchecked, so callers cannot count on them
    // being unchanged.
    if (c.ok) {
      EXPECT_EQ(copy, lengthPrefixedToAnnexB(c.data));
    }
  }
}

}  // namespace
}  // namespace orv::media
