/*
 * Checks that rows are split into bands which together cover each row exactly once, for several
 * thread counts and heights, and that one pool can be run repeatedly.
 */
#include "base/ParallelRows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace orv::base {
namespace {

TEST(ParallelRowsTest, BandsCoverEveryRowOnceOnEvenBoundaries) {
  for (int threads : {1, 2, 3, 4}) {
    ParallelRows rows(threads);
    EXPECT_EQ(rows.threads(), threads);
    for (int height : {1, 2, 7, 11, 720, 1081, 2160}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << height << " rows");
      // Atomic counters, because bands may run on different threads and a faulty split could touch
      // the same row twice.
      std::vector<std::atomic<int>> seen(static_cast<std::size_t>(height));
      std::mutex mutex;
      std::vector<std::pair<int, int>> bands;
      rows.run(height, [&](int first, int count) {
        for (int r = first; r < first + count; ++r) seen[static_cast<std::size_t>(r)]++;
        std::lock_guard lock(mutex);
        bands.emplace_back(first, count);
      });
      for (const auto& s : seen) ASSERT_EQ(s.load(), 1);
      for (const auto& [first, count] : bands) {
        EXPECT_EQ(first % 2, 0);
        // Only the band that reaches the end may have an odd count: with height 7, a band starting
        // at 4 holds 3 rows.
        if (first + count != height) {
          EXPECT_EQ(count % 2, 0);
        }
      }
    }
  }
}

TEST(ParallelRowsTest, RunsAgainAndAgain) {
  ParallelRows rows(3);
  std::atomic<long> total = 0;
  for (int i = 0; i < 2000; ++i) rows.run(64, [&](int, int count) { total += count; });
  // The sum is complete only if run() returns after its last band has finished.
  EXPECT_EQ(total.load(), 2000 * 64);
}

}  // namespace
}  // namespace orv::base
