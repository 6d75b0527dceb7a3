#pragma once
// Display sleep and wake recorded: the displays are asleep between sleepNow() and wake().
// The screens' notices are played by the test (playScreensSleep(), playScreensWake()).

#include <atomic>

#include "platform/DisplayPower.h"
#include "platform/sim/CallTrace.h"
#include "platform/sim/SimNotices.h"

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

  base::Result<std::unique_ptr<NoticeWatch>> watchScreens(base::Queue& queue,
                                                          ScreenHandlers handlers) override {
    return screens.watch(queue, std::move(handlers));
  }
  // Posts the newest screen watch's handler to its queue.
  void playScreensSleep() { screens.play(&ScreenHandlers::didSleep); }
  void playScreensWake() { screens.play(&ScreenHandlers::didWake); }

  CallTrace trace;
  SimNotices<ScreenHandlers> screens;

 private:
  std::atomic<bool> asleep_{false};
};

}  // namespace orv::platform::sim
