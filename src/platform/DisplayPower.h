#pragma once
// Puts the displays to sleep and wakes them. Any thread.

#include "base/Result.h"

namespace orv::platform {

class DisplayPower {
 public:
  virtual ~DisplayPower() = default;
  // Blanks every display at once; an error when the display system refused.
  virtual base::Status sleepNow() = 0;
  // Turns the displays on again as if the user had touched a key, and gives back what
  // sleepNow() changed on the way; an error when refused.
  virtual base::Status wake() = 0;
};

}  // namespace orv::platform
