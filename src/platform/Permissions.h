#pragma once
// The two permissions the program needs from the system: recording the screen and
// controlling the computer (posting input, watching the keyboard). Any thread.

#include <string_view>

#include "base/Result.h"

namespace orv::platform {

class Permissions {
 public:
  virtual ~Permissions() = default;
  virtual bool hasScreenRecording() = 0;
  // Asks the system to grant it (the system may show its own dialog); returns at once.
  virtual void requestScreenRecording() = 0;
  virtual bool hasAccessibility() = 0;
  // Asks for it with the system's prompt; returns at once.
  virtual void requestAccessibility() = 0;
  // Opens the system's settings page for a permission ("Privacy_ScreenCapture",
  // "Privacy_Accessibility"); the error says why nothing was opened.
  virtual base::Status openSettings(std::string_view anchor) = 0;
};

}  // namespace orv::platform
