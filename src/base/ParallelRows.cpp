/*
 * Runs one job at a time over bands of rows. run() publishes the job under the mutex, raises the
 * generation and wakes the helpers, then works on band 0 itself and waits until pending_ is back
 * at zero. Each helper works out its own band from its index.
 */
#include "base/ParallelRows.h"

#include <algorithm>

namespace orv::base {
namespace {

// Band i of n over `rows`, on even boundaries.
std::pair<int, int> band(int i, int n, int rows) {
  // Rounds the share up to an even size: 15 rows over 5 threads give 3, then 4, so the bands hold
  // 4, 4, 4, 3 and 0 rows. Callers therefore skip empty bands.
  int size = (rows / n + 1) & ~1;
  int first = std::min(rows, i * size);
  int last = i == n - 1 ? rows : std::min(rows, first + size);
  return {first, last - first};
}

}  // namespace

ParallelRows::ParallelRows(int threads) {
  // A helper reads the size of helpers_ only once a job arrives, when this loop has finished
  // growing the vector.
  for (int i = 1; i < std::max(threads, 1); ++i) helpers_.emplace_back([this, i] { helper(i); });
}

ParallelRows::~ParallelRows() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  start_.notify_all();
  for (auto& t : helpers_) t.join();
}

int ParallelRows::forPicture(int width, int height) {
  auto cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  auto pixels = static_cast<std::int64_t>(width) * height;
  auto wanted = static_cast<int>(std::clamp<std::int64_t>(pixels / 1000000, 1, 4));
  return std::clamp(std::min(wanted, cores / 3), 1, 4);
}

void ParallelRows::run(int rows, const std::function<void(int, int)>& fn) {
  int n = threads();
  if (n == 1 || rows < 2 * n) {
    fn(0, rows);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    job_ = &fn;
    rows_ = rows;
    pending_ = n - 1;
    ++generation_;
  }
  start_.notify_all();
  auto [first, count] = band(0, n, rows);
  if (count > 0) fn(first, count);
  std::unique_lock lock(mutex_);
  // job_ points at the caller's function, so run() must not return while a helper may still call
  // it.
  done_.wait(lock, [&] { return pending_ == 0; });
  job_ = nullptr;
}

void ParallelRows::helper(int index) {
  std::uint64_t seen = 0;
  for (;;) {
    const std::function<void(int, int)>* job = nullptr;
    int rows = 0;
    {
      std::unique_lock lock(mutex_);
      // Comparing generations lets a helper that was not yet waiting at the notify still find the
      // job, and keeps it from running the same one twice.
      start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
      job = job_;
      rows = rows_;
    }
    auto [first, count] = band(index, threads(), rows);
    if (count > 0) (*job)(first, count);
    {
      std::lock_guard lock(mutex_);
      if (--pending_ == 0) done_.notify_one();
    }
  }
}

}  // namespace orv::base
