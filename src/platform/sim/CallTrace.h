#pragma once
// The calls a sim backend received, one line each ("level intel", "set intel 0.5"), so
// that a test can compare the order of attempts with a table.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace orv::platform::sim {

class CallTrace {
 public:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The lines so far, leaving the trace empty.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace orv::platform::sim
