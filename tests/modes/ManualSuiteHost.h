#pragma once
// The self test's host for unit tests: the suite runs on the test's thread, which owns the
// manual main queue, so display steps run at once and waits move the virtual clock. What
// the suite awaits is driven by running what other threads post and moving the clock in
// small steps: steps on the main thread (mode selection) at ten virtual seconds per real
// second, since only the virtual clock moves them on; other work (the loopback's sockets
// and sender threads) at the pace of real time for its first two seconds, so that the
// loopback's one second of grace is a real second also under a sanitizer, and ten times
// faster after that. Lines are collected.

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

  void await(const std::function<void(std::function<void()> done)>& work) override {
    drive(work, kRealPaceSeconds);
  }
  void awaitOnMain(const std::function<void(std::function<void()> done)>& step) override { drive(step, 0); }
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

  static constexpr double kStep = 0.05;            // virtual seconds per round
  static constexpr double kMaxAwait = 120;         // virtual seconds before the driving gives up
  static constexpr double kRealPaceSeconds = 2.0;  // virtual seconds that take as long in real time

 private:
  void drive(const std::function<void(std::function<void()> done)>& work, double realPace) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    const double start = queue_.now();
    work([done] { done->store(true); });
    while (!done->load() && queue_.now() - start < kMaxAwait) {
      const bool paced = queue_.now() - start < realPace;
      queue_.runUntil([&] { return done->load(); }, paced ? kStep : kStep / 10);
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
