#pragma once
// The two permissions the program needs from the system: recording the screen and
// controlling the computer (posting input, watching the keyboard). Any thread.

#include <string>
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
  // The window system that grants both permissions to every program by itself ("X11");
  // empty where the system grants them one by one.
  virtual std::string grantedBy() const { return {}; }
  // Why neither permission can be had on this session ("no DISPLAY"); empty where they can.
  virtual std::string missing() const { return {}; }
};

}  // namespace orv::platform
