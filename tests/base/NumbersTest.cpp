#include "base/Numbers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <string>

namespace orv::base {
namespace {

// Number text must not follow the user's locale: a German locale writes "0,5" through
// printf, and a peer or a stored file would then read another value.
TEST(Numbers, TextIsTheSameUnderAGermanLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  std::string saved = previous ? previous : "C";
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
    GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (scripts/setup generates it)";
  }
  char printed[16];
  std::snprintf(printed, sizeof printed, "%.1f", 0.5);
  EXPECT_STREQ(printed, "0,5") << "the locale did not take effect, so this test shows nothing";
  EXPECT_EQ(formatNumber(0.5), "0.5");
  EXPECT_EQ(formatNumber(0.35f), "0.35");
  EXPECT_EQ(formatFixed(0.125, 2), "0.12");
  EXPECT_EQ(parseDouble("0.5"), 0.5);
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(Numbers, ShortestRoundTripAndStrictParsing) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{3, "3"}, {0.1, "0.1"}, {1e-7, "1e-07"}, {-2.5, "-2.5"}, {1e21, "1e+21"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(formatNumber(c.value), c.text);
    EXPECT_EQ(parseDouble(formatNumber(c.value)), c.value);
  }
  EXPECT_EQ(parseDouble("0.5x"), std::nullopt);
  EXPECT_EQ(parseDouble(""), std::nullopt);
  EXPECT_EQ(parseInt("42"), 42);
  EXPECT_EQ(parseInt("4 2"), std::nullopt);
  EXPECT_EQ(parseInt("99999999999999999999"), std::nullopt);
}

// The decimal form of diagnostic lines: always a point with a digit behind it in the
// range where positions and sizes live, and the value reads back unchanged.
TEST(Numbers, DecimalFormHasADigitAfterThePoint) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{2560, "2560.0"},
               {0, "0.0"},
               {-0.0, "-0.0"},
               {1512.5, "1512.5"},
               {-1512, "-1512.0"},
               {100000, "100000.0"},
               {0.0001, "0.0001"},
               {0.1, "0.1"},
               {1e-5, "1e-05"},
               {1e16, "1e+16"},
               {123456789012345.0, "123456789012345.0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(formatDecimal(c.value), c.text);
    EXPECT_EQ(parseDouble(formatDecimal(c.value)), c.value);
  }
  // A single float keeps its own shortest digits, not those of the double it widens to.
  EXPECT_EQ(formatDecimal(0.35f), "0.35");
  EXPECT_EQ(formatDecimal(1.0f), "1.0");
  EXPECT_EQ(formatDecimal(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(formatDecimal(-std::numeric_limits<double>::infinity()), "-inf");
  EXPECT_EQ(formatDecimal(std::numeric_limits<double>::quiet_NaN()), "nan");
}

}  // namespace
}  // namespace orv::base
