#pragma once
// Monotonic time in seconds. Components take a Clock& so that a test can hand them the
// virtual clock of a ManualQueue; everything else uses Clock::steady().

namespace orv::base {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since an arbitrary fixed point; never goes backwards.
  virtual double now() const = 0;

  // std::chrono::steady_clock; any thread.
  static Clock& steady();
};

}  // namespace orv::base
