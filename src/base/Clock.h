#pragma once
// Monotonic time in seconds. Components take a Clock& so that a test can hand them the
// virtual clock of a ManualQueue; everything else uses Clock::steady() or Clock::boot().

namespace orv::base {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since an arbitrary fixed point; never goes backwards.
  virtual double now() const = 0;

  // std::chrono::steady_clock; any thread.
  static Clock& steady();
  // Time since the machine started, counting the time it slept (CLOCK_BOOTTIME), so that
  // neither a change of the wall clock nor a suspend shortens or stretches a measured
  // span: for spans that outlast a sleep (back-off, how long a session lasted). Any thread.
  static Clock& boot();
};

}  // namespace orv::base
