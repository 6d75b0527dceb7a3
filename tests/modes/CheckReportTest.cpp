/*
 * Checks the text that the self test prints: one line per check, the closing summary with its exit
 * status, and the forms of points, rectangles and booleans.
 */
#include "modes/CheckReport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv::modes {
namespace {

TEST(CheckReport, LinesAndTheSummary) {
  std::vector<std::string> lines;
  CheckReport report([&](std::string_view line) { lines.emplace_back(line); });
  // An empty detail still leaves the space after the name, so the expected line ends in a blank.
  report.check("Paketformat", true, "");
  EXPECT_TRUE(report.passed());
  report.check("Decoder", false, "Layer-Status 2, 3 Bilder an Decoder übergeben");
  report.check("Geräteinfo", true, "Atelier · iMac · iMac20,2 · 5120x2880");
  EXPECT_FALSE(report.passed()) << "a later pass never sets the flag back";
  EXPECT_EQ(lines, (std::vector<std::string>{"✅ Paketformat ",
                                             "❌ Decoder Layer-Status 2, 3 Bilder an Decoder übergeben",
                                             "✅ Geräteinfo Atelier · iMac · iMac20,2 · 5120x2880"}));
  EXPECT_EQ(summaryLine(true), "\nALLE TESTS BESTANDEN");
  EXPECT_EQ(summaryLine(false), "\nFEHLER GEFUNDEN");
  EXPECT_EQ(exitStatus(true), 0);
  EXPECT_EQ(exitStatus(false), 1);
}

// Whole numbers keep one decimal, so 2560 becomes 2560.0, while fractions such as 0.25 appear as
// they are and a negative origin keeps its sign.
TEST(CheckReport, DetailForms) {
  struct Case {
    std::string text, expected;
  } cases[] = {
      {pointText(2560, 0), "(2560.0, 0.0)"},
      {pointText(1512.5, -1512), "(1512.5, -1512.0)"},
      {rectText({0, 0, 1512, 982}), "(0.0, 0.0, 1512.0, 982.0)"},
      {rectText({-1512, 0.25, 1280, 720}), "(-1512.0, 0.25, 1280.0, 720.0)"},
      {boolText(true) + boolText(false), "truefalse"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

}  // namespace
}  // namespace orv::modes
