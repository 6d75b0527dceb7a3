#pragma once
// Puts the displays to sleep and wakes them. Any thread.

namespace orv::platform {

class DisplayPower {
 public:
  virtual ~DisplayPower() = default;
  // Blanks every display at once; false when the display system refused.
  virtual bool sleepNow() = 0;
  // Turns the displays on again as if the user had touched a key; false when refused.
  virtual bool wake() = 0;
};

}  // namespace orv::platform
