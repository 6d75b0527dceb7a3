#include "base/Unicode.h"

#include <gtest/gtest.h>

namespace orv::base {
namespace {

TEST(Unicode, UserPerceivedCharacters) {
  const std::string family = "👨\u200D👩\u200D👧";  // one character of five scalars
  const std::string accented = "e\u0301";        // e and a combining acute accent
  EXPECT_EQ(graphemeCount(""), 0u);
  EXPECT_EQ(graphemeCount("abc"), 3u);
  EXPECT_EQ(graphemeCount(family + accented + "x"), 3u);
  // Inside a cluster the boundary before it; on a boundary that one.
  EXPECT_EQ(graphemeBoundaryAtOrBefore("a" + accented, 2), 1u);
  EXPECT_EQ(graphemeBoundaryAtOrBefore("a" + accented, 1), 1u);
  EXPECT_EQ(graphemeBoundaryAtOrBefore(family, 4), 0u);
  EXPECT_EQ(graphemeBoundaryAtOrBefore("ab", 5), 2u);
  // A prefix of whole characters: a cluster is never split.
  const std::string text = "a" + family + accented + "z";
  EXPECT_EQ(graphemePrefixLength(text, 0), 0u);
  EXPECT_EQ(graphemePrefixLength(text, 1), 1u);
  EXPECT_EQ(graphemePrefixLength(text, 2), 1 + family.size());
  EXPECT_EQ(graphemePrefixLength(text, 3), 1 + family.size() + accented.size());
  EXPECT_EQ(graphemePrefixLength(text, 4), text.size());
  EXPECT_EQ(graphemePrefixLength(text, 9), text.size());
}

TEST(Unicode, CategoriesAndLowerCase) {
  EXPECT_TRUE(isControlOrFormat(0x07));
  EXPECT_TRUE(isControlOrFormat(0x200B));  // zero width space is Cf
  EXPECT_TRUE(isControlOrFormat(0x202E));  // right-to-left override
  EXPECT_FALSE(isControlOrFormat(U'a'));
  EXPECT_FALSE(isControlOrFormat(0x00E4));
  EXPECT_EQ(lowercase("MacBookPro18,1"), "macbookpro18,1");
  EXPECT_EQ(lowercase("\u212AÄ"), "kä");  // the Kelvin sign lower-cases to a plain k
  EXPECT_EQ(lowercase(""), "");
}

}  // namespace
}  // namespace orv::base
