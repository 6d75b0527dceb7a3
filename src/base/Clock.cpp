#include "base/Clock.h"

#include <time.h>

#include <chrono>

namespace orv::base {
namespace {

class SteadyClock final : public Clock {
 public:
  double now() const override {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
  }
};

class BootClock final : public Clock {
 public:
  double now() const override {
    timespec ts{};
    // CLOCK_BOOTTIME cannot fail on any kernel that has it (2.6.39 and later).
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
  }
};

}  // namespace

Clock& Clock::steady() {
  static SteadyClock clock;
  return clock;
}

Clock& Clock::boot() {
  static BootClock clock;
  return clock;
}

}  // namespace orv::base
