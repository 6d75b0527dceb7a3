/*
 * Checks a cursor over borrowed bytes: fixed-width reads advance it, and a read that wants more
 * than is left gives nullopt and moves nothing. The steps of a test share one reader, so each
 * expectation depends on the reads before it.
 */
#include "base/ByteReader.h"

#include <gtest/gtest.h>

namespace orv::base {
namespace {

TEST(ByteReader, ReadsLittleEndianAndStaysPutAtTheEnd) {
  Bytes buffer{0xEE, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E};
  // A window into a larger buffer starts at the window's first byte.
  ByteReader reader(ByteView(buffer).subspan(1));
  EXPECT_EQ(reader.u8(), 0x01);
  EXPECT_EQ(reader.u32(), 0x05040302u);
  EXPECT_EQ(reader.u64(), 0x0D0C0B0A09080706u);
  // The reads took 1 + 4 + 8 of the window's 14 bytes, so one byte is left and the wider reads
  // below must fail.
  EXPECT_EQ(reader.pos(), 13u);
  EXPECT_EQ(reader.u32(), std::nullopt);
  EXPECT_EQ(reader.u64(), std::nullopt);
  EXPECT_EQ(reader.bytes(2), std::nullopt);
  EXPECT_EQ(reader.bytes(-1), std::nullopt);
  EXPECT_EQ(reader.pos(), 13u);
  auto one = reader.bytes(1);
  ASSERT_TRUE(one.has_value());
  // An equal address shows that bytes() hands out a view, not a copy.
  EXPECT_EQ(one->data(), buffer.data() + 14);
  EXPECT_EQ(reader.bytes(0)->size(), 0u);
  EXPECT_TRUE(reader.rest().empty());
  EXPECT_EQ(reader.u8(), std::nullopt);
}

TEST(ByteReader, RestTakesEverythingLeft) {
  Bytes buffer{1, 2, 3, 4};
  ByteReader reader(buffer);
  ASSERT_TRUE(reader.u8());
  auto rest = reader.rest();
  EXPECT_EQ(rest.size(), 3u);
  EXPECT_EQ(reader.remaining(), 0u);
}

}  // namespace
}  // namespace orv::base
