/*
 * Checks UTF-8 repair, decoding and cutting against byte sequences written out by hand. The first
 * two tests run tables of named rows, and both expect the same split of ill-formed input: one
 * replacement or one empty result per maximal subpart.
 */
#include "base/Utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace orv::base {
namespace {

// U+FFFD, the replacement character, in its three UTF-8 bytes.
const std::string R = "\xEF\xBF\xBD";

TEST(Utf8Test, ReplacesEachMaximalIllFormedSubpartOnce) {
  struct Case {
    const char* name;
    std::string in, out;
  };
  // E2 82 is a proper start of a three-byte character, so the pair yields one R; E0 80 is not,
  // since E0 needs A0 to BF next, so each byte yields its own.
  const Case cases[] = {
      {"valid text stays", "Büro ✓ 👍", "Büro ✓ 👍"},
      {"a lone continuation byte", "a\x80z", "a" + R + "z"},
      {"a cut two-byte character at the end", "a\xC3", "a" + R},
      {"a cut three-byte character before ASCII", "\xE2\x82z", R + "z"},
      {"overlong encodings", "\xC0\xAF\xE0\x80\xAF", R + R + R + R + R},
      {"surrogates", "\xED\xA0\x80", R + R + R},
      {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
      {"invalid lead bytes", "\xF5\xFF", R + R},
      {"a zero byte is a character", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(validUtf8(c.in), c.out);
  }
}

// The scalar values themselves (validUtf8 copies bytes and would not notice a wrong value).
TEST(Utf8Test, DecodesScalarValuesAndStepsOverIllFormedSubparts) {
  struct Case {
    const char* name;
    std::string in;
    std::vector<std::optional<char32_t>> scalars;
  };
  const Case cases[] = {
      {"ASCII and a zero byte", std::string("a\0", 2), {U'a', U'\0'}},
      {"two, three and four bytes", "ü€👍", {0xFC, 0x20AC, 0x1F44D}},
      {"the ends of the ranges", "\xC2\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF", {0x80, 0xFFFF, 0x10FFFF}},
      {"a cut character, then ASCII", "\xE2\x82z", {std::nullopt, U'z'}},
      {"a surrogate is three subparts", "\xED\xA0\x80", {std::nullopt, std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::optional<char32_t>> got;
    // The loop has no step of its own: nextScalar must advance at, even over an ill-formed
    // subpart, or it never ends.
    for (std::size_t at = 0; at < c.in.size();) got.push_back(nextScalar(c.in, at));
    EXPECT_EQ(got, c.scalars);
  }
}

TEST(Utf8Test, PrefixEndsOnACharacterBoundary) {
  EXPECT_EQ(utf8Prefix("abc", 5), "abc");
  // The limit counts bytes: ü takes bytes 3 and 4, so a limit of 3 drops it whole.
  EXPECT_EQ(utf8Prefix("abü", 3), "ab");
  EXPECT_EQ(utf8Prefix("abü", 4), "abü");
  EXPECT_EQ(utf8Prefix("👍", 3), "");
}

}  // namespace
}  // namespace orv::base
