#pragma once
// The self test's host for unit tests: the suite runs on the test's thread, which owns the
// manual main queue, so display steps run at once; waits move the virtual clock; awaited
// work is driven by running what other threads post (sockets) and moving the clock in
// small steps, ten virtual seconds per real second at most. Lines are collected.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "base/ManualQueue.h"
#include "modes/SuiteHost.h"

namespace orv::test {

class ManualSuiteHost final : public modes::SuiteHost {
 public:
  explicit ManualSuiteHost(base::ManualQueue& queue)
      : queue_(queue), print_([this](std::string_view line) {
          std::lock_guard lock(mutex_);
          lines_.emplace_back(line);
        }) {}

  void await(const std::function<void(std::function<void()> done)>& work) override { drive(work); }
  void awaitOnMain(const std::function<void(std::function<void()> done)>& step) override { drive(step); }
  void sleep(double seconds) override { queue_.advance(seconds); }
  base::Queue& timers() override { return queue_; }
  base::Clock& clock() override { return queue_; }
  const modes::LinePrinter& printer() const override { return print_; }

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Virtual seconds the last awaited work took to call `done`; -1 when it never did.
  double lastAwait() const { return lastAwait_; }

  static constexpr double kStep = 0.05;     // virtual seconds per round
  static constexpr double kMaxAwait = 120;  // virtual seconds before the driving gives up

 private:
  void drive(const std::function<void(std::function<void()> done)>& work) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    const double start = queue_.now();
    work([done] { done->store(true); });
    while (!done->load() && queue_.now() - start < kMaxAwait) {
      queue_.runUntil([&] { return done->load(); }, 0.005);
      if (!done->load()) queue_.advance(kStep);
    }
    lastAwait_ = done->load() ? queue_.now() - start : -1;
  }

  base::ManualQueue& queue_;
  modes::LinePrinter print_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  double lastAwait_ = 0;
};

}  // namespace orv::test
