#pragma once
// Display sleep and wake recorded: the displays are asleep between sleepNow() and wake().

#include <atomic>

#include "platform/DisplayPower.h"
#include "platform/sim/CallTrace.h"

namespace orv::platform::sim {

class SimDisplayPower final : public DisplayPower {
 public:
  base::Status sleepNow() override {
    trace.add("sleep");
    asleep_ = true;
    return base::Status::success();
  }
  base::Status wake() override {
    trace.add("wake");
    asleep_ = false;
    return base::Status::success();
  }
  bool asleep() const { return asleep_; }

  CallTrace trace;

 private:
  std::atomic<bool> asleep_{false};
};

}  // namespace orv::platform::sim
