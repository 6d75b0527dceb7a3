#pragma once
// Splits work over the rows of a picture between the calling thread and a few helper
// threads that live as long as the object: the capture converts each frame in bands this
// way, so a 4K frame's conversion costs about a quarter of its time in latency.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orv::base {

class ParallelRows {
 public:
  // `threads` in all, the caller included (1: everything on the caller).
  explicit ParallelRows(int threads);
  ~ParallelRows();
  ParallelRows(const ParallelRows&) = delete;
  ParallelRows& operator=(const ParallelRows&) = delete;

  // Calls fn(firstRow, rowCount) for bands that cover [0, rows) exactly once; every band
  // but the last starts and ends on an even row. Returns when all are done. One caller at a
  // time.
  void run(int rows, const std::function<void(int firstRow, int rowCount)>& fn);

  int threads() const { return static_cast<int>(helpers_.size()) + 1; }

  // A thread count for a picture of this size: one per megapixel, at most 4 and at most a
  // third of the machine.
  static int forPicture(int width, int height);

 private:
  void helper(int index);

  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  const std::function<void(int, int)>* job_ = nullptr;
  int rows_ = 0;
  std::uint64_t generation_ = 0;
  int pending_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> helpers_;
};

}  // namespace orv::base
