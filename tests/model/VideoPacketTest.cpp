/*
 * Pins the byte layout of a video packet in both directions: an 8-byte little-endian double as
 * timestamp, a flags byte, a count byte, then each parameter set behind a 4-byte little-endian
 * length, and the frame data up to the end. Worked hex examples fix the layout, and round trips
 * and broken bodies test its limits. VideoPacketView reads the same layout but points into the
 * caller's buffer.
 */
#include "model/VideoPacket.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>

namespace orv::model {
namespace {

using base::Bytes;

// Spaces are skipped so that the tables can group the digits by field. Bad digits only record a
// failure; the caller still gets whatever was converted.
Bytes fromHex(const char* hex) {
  Bytes out;
  std::string digits;
  for (const char* p = hex; *p; ++p) {
    if (*p != ' ') digits.push_back(*p);
  }
  EXPECT_TRUE(base::fromHex(digits, out)) << hex;
  return out;
}

// Timestamps are compared by their bits, because a NaN never equals itself and its payload has to
// survive as well.
void expectSame(const VideoPacket& a, const VideoPacket& b) {
  EXPECT_EQ(std::bit_cast<std::uint64_t>(a.timestamp), std::bit_cast<std::uint64_t>(b.timestamp));
  EXPECT_EQ(a.keyframe, b.keyframe);
  EXPECT_EQ(a.parameterSets, b.parameterSets);
  EXPECT_EQ(a.data, b.data);
  EXPECT_EQ(a.codec, b.codec);
}

// In the second row 0000000000000040 is 2.0, flags 01 mean a keyframe in HEVC, and 02 announces
// two sets of 2 and 1 bytes; the remaining 5 bytes are data. The row names no codec, so it also
// relies on HEVC being the default.
TEST(VideoPacket, WorkedExamplesBothWays) {
  struct Case {
    const char* name;
    VideoPacket packet;
    const char* hex;
  } cases[] = {
      {"H.264 non-keyframe",
       {1.5, false, {}, {0xAA, 0xBB, 0xCC}, VideoCodec::h264},
       "000000000000F83F 02 00 AABBCC"},
      {"HEVC keyframe with two sets",
       {2.0, true, {{0x40, 0x01}, {0x42}}, {0x00, 0x00, 0x00, 0x01, 0x26}},
       "0000000000000040 01 02 02000000 4001 01000000 42 0000000126"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes wire = fromHex(c.hex);
    auto written = c.packet.serialize();
    ASSERT_TRUE(written.ok());
    // Compared as hex text, so a failure shows both byte strings in readable form.
    EXPECT_EQ(base::toHex(*written), base::toHex(wire));
    auto read = VideoPacket::parse(wire);
    ASSERT_TRUE(read.has_value());
    expectSame(*read, c.packet);
  }
}

// The shortest valid body has 10 bytes: timestamp, flags and a count of zero. Every announced set
// must fit completely, so length 5 with 4 bytes behind it fails, and so does a count of 255 where
// only one empty set follows. An empty set is valid. The length 0xFFFFFFFF guards the bounds check
// against overflow.
TEST(VideoPacket, ParseVerdicts) {
  struct Case {
    const char* name;
    const char* hex;
    bool decodes;
    std::size_t sets = 0;
    std::size_t dataBytes = 0;
  } cases[] = {
      {"empty body", "", false},
      {"9 bytes, no count", "0000000000000000 00", false},
      {"10 bytes, no sets, no data", "0000000000000000 00 00", true, 0, 0},
      {"set length 5 with 4 bytes behind it", "0000000000000000 01 01 05000000 01020304", false},
      {"count 2 with one complete set", "0000000000000000 01 02 01000000 AA", false},
      {"set length field cut short", "0000000000000000 01 01 0100", false},
      {"empty parameter set", "0000000000000000 01 01 00000000 BBCC", true, 1, 2},
      {"count 255 on a short body", "0000000000000000 01 FF 00000000", false},
      {"length 0xFFFFFFFF", "0000000000000000 01 01 FFFFFFFF 00", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto packet = VideoPacket::parse(fromHex(c.hex));
    ASSERT_EQ(packet.has_value(), c.decodes);
    if (!packet) continue;
    EXPECT_EQ(packet->parameterSets.size(), c.sets);
    // The rows that decode hold either no sets or an empty one.
    for (const auto& set : packet->parameterSets) EXPECT_TRUE(set.empty());
    EXPECT_EQ(packet->data.size(), c.dataBytes);
  }
}

// Bit 0 marks a keyframe and bit 1 selects H.264. The other bits are ignored: 0xFF reads like 0x03
// and 0xFC like 0x00.
TEST(VideoPacket, FlagsByte) {
  struct Case {
    std::uint8_t flags;
    bool keyframe;
    VideoCodec codec;
  } cases[] = {{0x00, false, VideoCodec::hevc},
               {0xFF, true, VideoCodec::h264},
               {0x01, true, VideoCodec::hevc},
               {0x02, false, VideoCodec::h264},
               {0xFC, false, VideoCodec::hevc}};
  for (const auto& c : cases) {
    // Converted to int because a uint8_t would be printed as a character.
    SCOPED_TRACE(int{c.flags});
    Bytes body(10, 0);
    // The flags follow the 8 timestamp bytes. With a count of zero in the last byte, the body is
    // the shortest valid one.
    body[8] = c.flags;
    auto packet = VideoPacket::parse(body);
    ASSERT_TRUE(packet.has_value());
    EXPECT_EQ(packet->keyframe, c.keyframe);
    EXPECT_EQ(packet->codec, c.codec);
  }
}

TEST(VideoPacket, RoundTripKeepsEveryFieldUpTo255Sets) {
  // 255 is the largest number of sets the count byte can hold.
  for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{255}}) {
    SCOPED_TRACE(count);
    VideoPacket packet;
    packet.timestamp = std::bit_cast<double>(std::uint64_t{0x7FF8'0000'0000'1234});  // a NaN payload
    packet.keyframe = count > 0;
    packet.codec = count % 2 ? VideoCodec::h264 : VideoCodec::hevc;
    // Lengths run from 0 to 6 and repeat, so empty sets occur among filled ones and a misplaced
    // boundary would show.
    for (std::size_t i = 0; i < count; ++i) packet.parameterSets.push_back(Bytes(i % 7, std::uint8_t(i)));
    packet.data = Bytes(1000, 0x5A);
    auto written = packet.serialize();
    ASSERT_TRUE(written.ok());
    auto read = VideoPacket::parse(*written);
    ASSERT_TRUE(read.has_value());
    expectSame(*read, packet);
  }
  VideoPacket extreme{-std::numeric_limits<double>::infinity(), false, {}, {}, VideoCodec::hevc};
  auto read = VideoPacket::parse(*extreme.serialize());
  ASSERT_TRUE(read.has_value());
  expectSame(*read, extreme);
}

// 256 would wrap to 0 in the one-byte count, and a reader would then take the sets for frame data.
// serialize() has to report an error instead.
TEST(VideoPacket, MoreThan255SetsAreRefusedNotTruncated) {
  VideoPacket packet;
  packet.keyframe = true;
  packet.parameterSets.assign(256, Bytes{0x42});
  auto written = packet.serialize();
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().code, base::Errc::invalidInput);
}

TEST(VideoPacket, ViewPointsIntoTheBodyWithoutCopying) {
  Bytes body = fromHex("0000000000000040 01 02 02000000 4001 01000000 42 0000000126");
  auto view = VideoPacketView::parse(body);
  ASSERT_TRUE(view.has_value());
  ASSERT_EQ(view->parameterSets.size(), 2u);
  // The header takes 10 bytes and the first length 4, so the first set starts at 14. Its 2 bytes
  // and the next length lead to 20, and the 1-byte second set ends at 21, where the data begins.
  // Because these are pointers into body, it must outlive the view.
  EXPECT_EQ(view->parameterSets[0].data(), body.data() + 14);
  EXPECT_EQ(view->parameterSets[1].data(), body.data() + 20);
  EXPECT_EQ(view->data.data(), body.data() + 21);
  EXPECT_EQ(view->data.size(), 5u);
  // A view writes the same bytes as the packet it stands for.
  EXPECT_EQ(*view->serialize(), body);
}

}  // namespace
}  // namespace orv::model
