#pragma once
// Puts the displays to sleep and wakes them, and tells when they sleep and wake. Any thread.

#include <functional>
#include <memory>

#include "base/Queue.h"
#include "base/Result.h"
#include "platform/NoticeWatch.h"

namespace orv::platform {

// What watchScreens() reports: the screens went dark (blanked or switched off, whoever
// did it) and came back. Each change is reported once.
struct ScreenHandlers {
  std::function<void()> didSleep;
  std::function<void()> didWake;
};

class DisplayPower {
 public:
  virtual ~DisplayPower() = default;
  // Blanks every display at once; an error when the display system refused.
  virtual base::Status sleepNow() = 0;
  // Turns the displays on again as if the user had touched a key, and gives back what
  // sleepNow() changed on the way; an error when refused.
  virtual base::Status wake() = 0;

  // Starts notices of the screens' sleep and wake: each handler runs on `queue` (which
  // must outlive the watch) for as long as the watch lives. The state at the start is not
  // reported. An error when the display system gives no such notices.
  virtual base::Result<std::unique_ptr<NoticeWatch>> watchScreens(base::Queue& queue,
                                                                  ScreenHandlers handlers) = 0;
};

}  // namespace orv::platform
