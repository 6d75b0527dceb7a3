/*
 * Checks random bytes and bounded random numbers by properties that hold for practically every
 * draw, as no fixed values can be expected.
 */
#include "base/Random.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace orv::base {
namespace {

TEST(Random, BytesAreFreshEveryTime) {
  std::array<std::uint8_t, 32> a{}, b{};
  randomBytes(a);
  randomBytes(b);
  EXPECT_NE(a, b);
  EXPECT_NE(a, (std::array<std::uint8_t, 32>{}));
  EXPECT_NE(randomNumber(), randomNumber());
}

TEST(Random, BetweenStaysInsideItsBoundsAndReachesBoth) {
  std::set<std::uint32_t> seen;
  for (int i = 0; i < 400; ++i) {
    std::uint32_t n = randomBetween(7, 10);
    ASSERT_GE(n, 7u);
    ASSERT_LE(n, 10u);
    seen.insert(n);
  }
  // All four values from 7 to 10 must appear; the chance of missing one in 400 even draws is
  // negligible.
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_EQ(randomBetween(5, 5), 5u);
  EXPECT_EQ(randomBetween(9, 3), 9u) << "an empty range gives its low end";
}

}  // namespace
}  // namespace orv::base
