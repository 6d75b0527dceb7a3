/*
 * Pins down the TXT record format from both sides: encodeTxt writes each entry as a length byte
 * followed by key=value, and parseTxt turns such bytes back into a dictionary. The encoder
 * shortens what does not fit, while the parser gives nullopt for the whole record when a length or
 * the total size is wrong. Expected bytes are spelled out by hand, so a mistake shared by both
 * directions still shows.
 */
#include "link/TxtRecord.h"

#include <gtest/gtest.h>

#include <string>

namespace orv::link {
namespace {

using base::Bytes;

// A literal ends at its first zero byte here, so records that contain zeros are written as Bytes
// instead.
Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(TxtRecord, EncodesEntriesInKeyOrderBehindTheirLength) {
  Bytes expected = {4};
  auto idEntry = bytes("id=A");
  expected.insert(expected.end(), idEntry.begin(), idEntry.end());
  expected.push_back(5);
  auto vEntry = bytes("v=1.2");
  expected.insert(expected.end(), vEntry.begin(), vEntry.end());

  EXPECT_EQ(encodeTxt({{"v", "1.2"}, {"id", "A"}}), expected);
  EXPECT_TRUE(encodeTxt({}).empty());
  // Byte order of keys: capitals sort before small letters.
  EXPECT_EQ(encodeTxt({{"b", ""}, {"B", ""}}), bytes("\x02"
                                                     "B=\x02"
                                                     "b="));
}

TEST(TxtRecord, CutsEachEntryAt255Bytes) {
  struct Case {
    const char* name;
    std::size_t entryBytes;  // of "k=" + value
    std::size_t sent;
  };
  for (const Case& c : {Case{"short", 254, 254}, Case{"exactly 255", 255, 255}, Case{"300", 300, 255}}) {
    SCOPED_TRACE(c.name);
    // "k=" takes two of the bytes: the 300 case has a value of 298, of which 253 are sent.
    std::string value(c.entryBytes - 2, 'x');
    Bytes encoded = encodeTxt({{"k", value}, {"z", "1"}});
    ASSERT_EQ(encoded[0], c.sent);
    EXPECT_EQ(std::string(encoded.begin() + 1, encoded.begin() + 1 + static_cast<long>(c.sent)),
              ("k=" + value).substr(0, c.sent));
    // The next entry follows whole.
    EXPECT_EQ(Bytes(encoded.begin() + 1 + static_cast<long>(c.sent), encoded.end()), bytes("\x03z=1"));
  }
  // The cut is per byte and may fall inside a multi-byte character.
  std::string umlauts;
  for (int i = 0; i < 200; ++i) umlauts += "\xC3\xA4";  // ä
  // "n=" leaves 253 bytes: 126 whole characters fill 252, and the last byte is the first half of
  // the next one.
  Bytes cut = encodeTxt({{"n", umlauts}});
  EXPECT_EQ(cut.size(), 256u);
  EXPECT_EQ(cut.back(), 0xC3);
}

TEST(TxtRecord, ParsesWhatItEncodes) {
  TxtDictionary txt{{"id", "8C1E"}, {"name", "Atelier"}, {"sec", "2"}, {"v", "1.4 (7)"}, {"empty", ""}};
  EXPECT_EQ(parseTxt(encodeTxt(txt)), txt);
}

TEST(TxtRecord, ReadsRecordsOfOtherWriters) {
  struct Case {
    const char* name;
    Bytes record;
    std::optional<TxtDictionary> expected;
  };
  // Some literals are split after the length because a following b or d would be read as part of
  // the hex escape. A bad length discards entries already read: "id=A" is lost when the next
  // length claims 9 bytes and 5 remain.
  const Case cases[] = {
      {"no bytes", {}, TxtDictionary{}},
      {"one empty string (an empty record)", {0}, TxtDictionary{}},
      {"key without =",
       bytes("\x04"
             "disp"),
       TxtDictionary{{"disp", ""}}},
      {"value holding =",
       bytes("\x05"
             "a=b=c"),
       TxtDictionary{{"a", "b=c"}}},
      {"no key", bytes("\x02=x\x03id="), TxtDictionary{{"id", ""}}},
      {"first of repeated keys", bytes("\x04id=A\x04id=B"), TxtDictionary{{"id", "A"}}},
      {"key case", bytes("\x04ID=A\x05Sec=2"), TxtDictionary{{"id", "A"}, {"sec", "2"}}},
      {"binary value", Bytes{3, 'k', '=', 0xFF}, TxtDictionary{{"k", "\xFF"}}},
      {"length past the end", bytes("\x04id=A\x09sec=2"), std::nullopt},
      {"length byte alone at the end", bytes("\x04id=A\x01"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseTxt(c.record), c.expected);
  }
}

TEST(TxtRecord, RefusesRecordsLargerThanMulticastDnsCarries) {
  Bytes big;
  while (big.size() + 256 <= kMaxTxtBytes) {
    big.push_back(255);
    big.insert(big.end(), 255, 'a');
  }
  // Needs room for one more byte after the full entries, which the assertion below checks.
  big.push_back(0);
  ASSERT_LE(big.size(), kMaxTxtBytes);
  EXPECT_TRUE(parseTxt(big).has_value());
  // The padding zeros are valid empty strings, so size alone causes the refusal.
  big.resize(kMaxTxtBytes + 1, 0);
  EXPECT_FALSE(parseTxt(big).has_value());
}

}  // namespace
}  // namespace orv::link
