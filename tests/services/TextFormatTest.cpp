/*
 * Checks the formatter for translated texts, which fills printf and %@ placeholders from a list of
 * typed arguments and returns nothing when the two don't fit. One table holds formats with their
 * results, a second the ones to refuse. Further tests cover the independence from the C locale and
 * placeholders(), which lists what a format asks for so that two translations can be compared.
 */
#include "services/TextFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <vector>

namespace orv::services {
namespace {

// A std::string among the literals, so that both kinds are taken as arguments.
const std::string kB = "b";

std::optional<std::string> fmt(std::string_view format, std::vector<FormatArg> args) {
  return formatText(format, args);
}

TEST(TextFormat, FormatsTextsAndNumbersLikePrintfWithoutALocale) {
  // Some rows are easy to misread. 0.25 lies exactly between two results and goes to the even
  // digit, "0.2". Zeros are put behind the sign: "-02.5". The width of %@ counts characters, not
  // bytes: "äöü" has six bytes but still gets three blanks at width 6. A percent sign that starts
  // no placeholder stays as text.
  struct Case {
    const char* format;
    std::vector<FormatArg> args;
    const char* expected;
  } cases[] = {
      {"%@ hat die Verbindung getrennt.", {"Büro"}, "Büro hat die Verbindung getrennt."},
      {"%@ und %@", {"a", kB}, "a und b"},
      {"%2$@ vor %1$@", {"a", "b"}, "b vor a"},
      {"%1$@, %1$@", {"x"}, "x, x"},
      {"%d Macs", {3}, "3 Macs"},
      {"%ld ms", {std::int64_t{-12}}, "-12 ms"},
      {"%lld", {std::numeric_limits<std::int64_t>::min()}, "-9223372036854775808"},
      {"%u", {std::numeric_limits<std::uint64_t>::max()}, "18446744073709551615"},
      {"%@", {42}, "42"},
      {"%@", {0.5}, "0.5"},
      {"%.0f fps", {59.6}, "60 fps"},
      {"%.1f", {0.25f}, "0.2"},
      {"%f", {1}, "1.000000"},
      {"%.2e", {12345.678}, "1.23e+04"},
      {"%g", {0.0001}, "0.0001"},
      {"%G", {1e-10}, "1E-10"},
      {"%02d:%02d", {7, 5}, "07:05"},
      {"%5d|%-5d|%+d|% d", {42, 42, 42, 42}, "   42|42   |+42| 42"},
      {"%05.1f", {-2.5}, "-02.5"},
      {"%.3d", {7}, "007"},
      {"%x %X %#x %o", {255, 255, 255, 8}, "ff FF 0xff 10"},
      {"%6@|%-6@|", {"äöü", "ab"}, "   äöü|ab    |"},
      {"%c", {0x263A}, "☺"},
      {"100 %% sicher", {}, "100 % sicher"},
      {"Ausgewogen (75 %, Retina)", {}, "Ausgewogen (75 %, Retina)"},
      {"am Ende %", {}, "am Ende %"},
      {"%.f", {}, "%.f"},
      {"%s", {"c-Text"}, "c-Text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(fmt(c.format, c.args), std::optional<std::string>(c.expected));
  }
}

TEST(TextFormat, RefusesArgumentsThatDoNotFit) {
  // One misfit refuses the whole text, not just its placeholder. Positions start at 1, so %0$@
  // names no argument. The last two rows have arguments of the right type and fail for their width
  // of 1001 and precision of 5000.
  struct Case {
    const char* format;
    std::vector<FormatArg> args;
  } cases[] = {
      {"%@ und %@", {"nur eins"}},
      {"%3$@", {"a", "b"}},
      {"%0$@", {"a"}},
      {"%d", {"kein Zahl"}},
      {"%d", {0.5}},
      {"%x", {"a"}},
      {"%f", {"a"}},
      {"%s", {5}},
      {"%c", {"a"}},
      {"%1001d", {1}},
      {"%.5000f", {1.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(fmt(c.format, c.args), std::nullopt);
  }
}

TEST(TextFormat, NumbersIgnoreAGermanLocale) {
  // Copied into a string, because the next setlocale may overwrite the text the pointer refers to.
  std::string saved = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
    GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/setup)";
  auto half = fmt("%.1f %@ %g %e", {0.5, 0.5, 0.5, 0.5});
  auto big = fmt("%d", {1234567});
  // The locale belongs to the whole process, so it is put back before the checks. Under it printf
  // would write 0,5.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(half, "0.5 0.5 0.5 5.000000e-01");
  EXPECT_EQ(big, "1234567");
}

// The same placeholders as scripts/check-l10n sees them: what the check passes, the
// program formats with the key's arguments.
TEST(TextFormat, PlaceholdersArePositionsAndConversions) {
  using List = std::vector<std::pair<int, char>>;
  EXPECT_EQ(placeholders("%@ hat %d Macs"), (List{{1, '@'}, {2, 'd'}}));
  // The list is sorted by position, so a translation that swaps the words compares equal to the
  // line above.
  EXPECT_EQ(placeholders("%2$d Macs hat %1$@"), (List{{1, '@'}, {2, 'd'}}));
  EXPECT_EQ(placeholders("%ld %.0f%% %05.1f"), (List{{1, 'd'}, {2, 'f'}, {3, 'f'}}));
  EXPECT_EQ(placeholders("75 %, 100 %"), List{});
  EXPECT_EQ(placeholders("75 % der Macs"), (List{{1, 'd'}})) << "\"% d\" is a placeholder with a blank flag";
  // Two arguments used once are not the same as one argument used twice.
  EXPECT_NE(placeholders("%@ %@"), placeholders("%1$@ %1$@"));
}

}  // namespace
}  // namespace orv::services
