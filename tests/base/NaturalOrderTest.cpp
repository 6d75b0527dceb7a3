/*
 * Checks a three-way comparison for version-like text through one table of pairs, where runs of
 * digits compare as numbers and other characters as bytes.
 */
#include "base/NaturalOrder.h"

#include <gtest/gtest.h>

#include <string>

namespace orv::base {
namespace {

TEST(NaturalOrder, DigitRunsCompareByValueAndEverythingElseByByte) {
  struct Case {
    std::string a;
    std::string b;
    std::strong_ordering expected;
  };
  // Forces the comparison to work on the digits themselves, as converting them to an integer would
  // overflow.
  const std::string nines(40, '9');  // beyond any integer type
  // Leading zeros carry no weight, so 05 equals 5 and 0099 stays below 100. A text that is a
  // prefix of the other comes first. A 1 with 40 zeros has 41 digits and so beats 40 nines.
  const Case cases[] = {
      {"1.10", "1.9", std::strong_ordering::greater},
      {"1.9", "1.10", std::strong_ordering::less},
      {"1.4", "1.4", std::strong_ordering::equal},
      {"2", "10", std::strong_ordering::less},
      {"1.05", "1.5", std::strong_ordering::equal},
      {"1.4", "1.4.1", std::strong_ordering::less},
      {"1.4a", "1.4", std::strong_ordering::greater},
      {"1.4a", "1.4b", std::strong_ordering::less},
      {"a2", "a10", std::strong_ordering::less},
      {"", "0", std::strong_ordering::less},
      {"", "", std::strong_ordering::equal},
      {"1.0", "1.", std::strong_ordering::greater},
      {"\xC3\xA4", "a", std::strong_ordering::greater},  // bytes above 127 count as unsigned
      {"1" + std::string(40, '0'), nines, std::strong_ordering::greater},
      {"7." + nines + "8", "7." + nines + "9", std::strong_ordering::less},
      {"0099", "100", std::strong_ordering::less},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    EXPECT_EQ(compareNumerically(c.a, c.b), c.expected);
  }
}

}  // namespace
}  // namespace orv::base
