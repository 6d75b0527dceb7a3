/*
 * Checks how foreign text is made fit for display: escapeControls() rewrites characters that could
 * steer a terminal, quoted() adds quotes around that, and quotedList() joins quoted items in
 * brackets.
 */
#include "base/Quoted.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv::base {
namespace {

// What a hostile peer could put into a name or a reason to take over the operator's
// terminal, and what of it reaches the screen.
TEST(Quoted, ControlAndBidiCharactersAreEscaped) {
  // Some literals are split because a hex escape swallows every hex digit after it, so the 2 of 2J
  // would join \x9B. The explicit length 9 keeps the embedded NUL and the two characters behind
  // it.
  struct Case {
    const char* name;
    std::string text;
    std::string escaped;
  } cases[] = {
      {"plain text and umlauts stay", "Büro-Mac 2", "Büro-Mac 2"},
      {"an escape sequence that would recolour the screen", "\x1B[31mrot", "\\u{1B}[31mrot"},
      {"line breaks, tab, NUL and DEL", std::string("a\nb\r\tc\0d\x7F", 9),
       "a\\u{A}b\\u{D}\\u{9}c\\u{0}d\\u{7F}"},
      {"a C1 control (CSI) in UTF-8",
       "x\xC2\x9B"
       "2J",
       "x\\u{9B}2J"},
      {"a right-to-left override that reverses what follows",
       "abc\xE2\x80\xAE"
       "txt.exe",
       "abc\\u{202E}txt.exe"},
      {"the isolates and marks", "\xE2\x81\xA6\xE2\x81\xA9\xE2\x80\x8F\xD8\x9C",
       "\\u{2066}\\u{2069}\\u{200F}\\u{61C}"},
      {"ill-formed UTF-8 becomes the replacement character",
       "a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"quotes and backslashes stay outside quotes", "\"\\", "\"\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(escapeControls(c.text), c.escaped);
  }
}

TEST(Quoted, QuotedTextEndsWhereItSeemsTo) {
  EXPECT_EQ(quoted("Beschäftigt"), "\"Beschäftigt\"");
  // Within quotes, the quote and the backslash are escaped as well; otherwise a quote in the text
  // would look like its end.
  EXPECT_EQ(quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(quoted("\x1B]0;title\x07"), "\"\\u{1B}]0;title\\u{7}\"");
  EXPECT_EQ(quoted(""), "\"\"");
}

TEST(Quoted, ListsInBrackets) {
  EXPECT_EQ(quotedList(std::vector<std::string>{}), "[]");
  EXPECT_EQ(quotedList(std::vector<std::string>{"eth0"}), "[\"eth0\"]");
  // The line break inside an item is escaped, so a list stays on one line.
  EXPECT_EQ(quotedList(std::vector<std::string>{"eth0", "wl\nan0"}), "[\"eth0\", \"wl\\u{A}an0\"]");
}

}  // namespace
}  // namespace orv::base
