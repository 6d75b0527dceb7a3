/*
 * Checks what is derived from a device card and its neighbours: cleaned text, the kind of device
 * behind a model identifier, the codec picked from a decoder list, and the frame kind behind a
 * byte. cleanedText() is tested alone with a cap given by the row, then cleaned(), which applies a
 * fixed cap to each text field. Most tests walk a table and name the row in the trace.
 */
#include "model/DeviceInfo.h"

#include <gtest/gtest.h>

#include "model/FrameKind.h"
#include "model/VideoCodec.h"

namespace orv::model {
namespace {

// The count is in units, not bytes: 70 times "ä" is 70 scalars but 140 bytes of UTF-8, which is
// what the cap tests need.
std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// Scalars are dropped before they are counted: 30 letters, 3 line feeds and 30 letters keep all 60
// letters. A cut falls between grapheme clusters, so 59 letters plus an accented e (61 scalars)
// shrink to 59, while 58 plus the same e fill exactly 60. Only a first cluster longer than the cap
// is split, since nothing would be left otherwise: 11 scalars with cap 4 give e and 3 accents.
TEST(DeviceInfo, CleanedDropsInvisiblesThenCutsToTheCap) {
  struct Case {
    const char* name;
    // The ill-formed row splits its literal before "fine", because the f would otherwise be read
    // as a further digit of the hex escape.
    std::string input;
    std::size_t cap;
    std::string expected;
  } cases[] = {
      {"line feed, tab, zero-width space", "Ate\nli\ter\u200B", 60, "Atelier"},
      {"separators and NEL", "a\u2028b\u2029c\u0085d\r\x0B\x0C", 60, "abcd"},
      {"format characters (bidi override, BOM, soft hyphen)", "\u202Eevil\uFEFFname\u00AD", 60, "evilname"},
      {"100 scalars keep their first 60", repeat("x", 100), 60, repeat("x", 60)},
      {"60 scalars and 3 line feeds keep all 60", repeat("y", 30) + "\n\n\n" + repeat("y", 30), 60,
       repeat("y", 60)},
      {"multi-byte scalars are counted as one", repeat("\u00E4", 70), 60, repeat("\u00E4", 60)},
      {"only dropped scalars", "\n\t\u200B", 60, ""},
      {"ill-formed UTF-8 is dropped",
       "ok\xFF\xC3"
       "fine",
       60, "okfine"},
      // e + combining acute is one cluster: cutting after "e" would strip the accent.
      {"no cut inside a grapheme cluster", repeat("a", 59) + "e\u0301", 60, repeat("a", 59)},
      {"a cluster that ends at the cap stays", repeat("a", 58) + "e\u0301", 60, repeat("a", 58) + "e\u0301"},
      {"a first cluster longer than the cap is cut inside", "e" + repeat("\u0301", 10), 4,
       "e" + repeat("\u0301", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cleanedText(c.input, c.cap), c.expected);
  }
}

TEST(DeviceInfo, CleanedAppliesEachCapAndCopiesTheRest) {
  DeviceInfo card{repeat("i", 70),
                  "Mac\nBook",
                  repeat("m", 50),
                  repeat("n", 90),
                  5120,
                  2880,
                  596.7,
                  335.7,
                  repeat("v", 45),
                  std::vector<std::string>{"hev\nc", "h264"},
                  true};
  DeviceInfo clean = card.cleaned();
  // Each input is longer than its cap: 70 is cut to 64 for the id, 50 to 40 for the model, 90 to
  // 80 for the model name and 45 to 40 for the version. The name is short and only loses its line
  // feed.
  EXPECT_EQ(clean.id, repeat("i", 64));
  EXPECT_EQ(clean.name, "MacBook");
  EXPECT_EQ(clean.model, repeat("m", 40));
  EXPECT_EQ(clean.modelName, repeat("n", 80));
  EXPECT_EQ(clean.appVersion, repeat("v", 40));
  EXPECT_EQ(clean.panelWidth, 5120);
  EXPECT_EQ(clean.panelHeight, 2880);
  EXPECT_EQ(clean.panelWidthMM, 596.7);
  EXPECT_EQ(clean.panelHeightMM, 335.7);
  EXPECT_EQ(clean.decoders, card.decoders);  // entries are not cleaned
  EXPECT_EQ(clean.receiverOnly, true);
}

// Order of the checks matters: "iMacPro1,1" also contains "MacPro" but must be an iMac. Plain
// "Mac" identifiers are told apart by their numbers, so "Mac14,2" and "Mac14,13" differ in kind.
// Case is ignored, as "MACMINI" shows, and an empty or unknown model gives other.
TEST(DeviceInfo, KindFromModel) {
  struct Case {
    const char* model;
    DeviceKind kind;
  } cases[] = {
      {"iMacPro1,1", DeviceKind::imac},
      {"iMac21,1", DeviceKind::imac},
      {"MacBookPro18,3", DeviceKind::macbook},
      {"Mac14,2", DeviceKind::macbook},
      {"Macmini9,1", DeviceKind::macmini},
      {"Mac13,1", DeviceKind::macstudio},
      {"Mac14,13", DeviceKind::macstudio},
      {"Mac14,14", DeviceKind::macstudio},
      {"SomeStudioBox", DeviceKind::macstudio},
      {"MacPro7,1", DeviceKind::macpro},
      {"Mac14,3", DeviceKind::macbook},
      {"VirtualMac2,1", DeviceKind::other},
      {"", DeviceKind::other},
      {"MACMINI", DeviceKind::macmini},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    EXPECT_EQ(deviceKind(c.model), c.kind);
  }
  DeviceInfo card;
  card.model = "MacPro7,1";
  EXPECT_EQ(card.kind(), DeviceKind::macpro);
  EXPECT_EQ(card.shortType(), "Mac Pro");
  EXPECT_EQ(title(DeviceKind::macmini), "Mac mini");
  EXPECT_EQ(symbol(DeviceKind::macpro), "macpro.gen3");
  EXPECT_EQ(title(DeviceKind::other), "Mac");
  EXPECT_EQ(symbol(DeviceKind::other), "display");
}

TEST(DeviceInfo, CodecChoiceFromDecoders) {
  using List = std::optional<std::vector<std::string>>;
  struct Case {
    const char* name;
    // An absent list and an empty one lead to different codecs, so the empty row spells out its
    // vector; List{} would mean absent.
    List decoders;
    VideoCodec codec;
  } cases[] = {
      {"absent", std::nullopt, VideoCodec::hevc},
      {"empty list", List{std::vector<std::string>{}}, VideoCodec::h264},
      {"h264, hevc", List{{"h264", "hevc"}}, VideoCodec::hevc},
      {"HEVC in capitals only", List{{"HEVC"}}, VideoCodec::h264},
      {"an unknown codec beside h264", List{{"av1", "h264"}}, VideoCodec::h264},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceInfo card;
    card.decoders = c.decoders;
    EXPECT_EQ(chooseVideoCodec(card), c.codec);
  }
  EXPECT_EQ(VideoCodec::fromRawValue("h264"), VideoCodec::h264);
  EXPECT_EQ(VideoCodec::fromRawValue("hevc"), VideoCodec::hevc);
  EXPECT_EQ(VideoCodec::fromRawValue("H264"), std::nullopt);
  EXPECT_EQ(VideoCodec(VideoCodec::h264).rawValue(), "h264");
}

// Only 1 to 4 are frame kinds. The values on both sides of that range and the largest byte must
// give no kind instead of an invalid enumerator.
TEST(FrameKind, FromByte) {
  EXPECT_EQ(frameKindFromRaw(0), std::nullopt);
  EXPECT_EQ(frameKindFromRaw(1), FrameKind::control);
  EXPECT_EQ(frameKindFromRaw(2), FrameKind::video);
  EXPECT_EQ(frameKindFromRaw(3), FrameKind::audio);
  EXPECT_EQ(frameKindFromRaw(4), FrameKind::handshake);
  EXPECT_EQ(frameKindFromRaw(5), std::nullopt);
  EXPECT_EQ(frameKindFromRaw(255), std::nullopt);
  EXPECT_EQ(rawValue(FrameKind::handshake), 4);
}

}  // namespace
}  // namespace orv::model
