#pragma once
// The part of an X screen's RandR state that the display backend changes, and the
// watchdog process that puts it back when our process ends without doing so itself.

#include <string>
#include <vector>

#include "base/Result.h"

// Last: Xlib's macros (Status, None, Bool) clash with other headers.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace orv::platform::linux_::internal {

struct CrtcState {
  RRCrtc crtc = 0;
  int x = 0;
  int y = 0;
  RRMode mode = 0;
  Rotation rotation = RR_Rotate_0;
  std::vector<RROutput> outputs;
};

struct DesktopState {
  int width = 0;  // framebuffer, pixels
  int height = 0;
  int mmWidth = 0;
  int mmHeight = 0;
  RROutput primary = 0;
  std::vector<CrtcState> crtcs;  // the active ones
};

DesktopState readDesktop(Display* display, Window root);
// Moves the CRTCs back, restores the primary output and the framebuffer size. Requests
// only what differs from the current state. Returns the first X error code, 0 if none.
int restoreDesktop(Display* display, Window root, const DesktopState& state);

// This process's side of the watchdog. Every call is cheap and never blocks for long;
// after a failure to start, the calls do nothing.
class DesktopWatchdog {
 public:
  DesktopWatchdog() = default;
  ~DesktopWatchdog();
  DesktopWatchdog(const DesktopWatchdog&) = delete;
  DesktopWatchdog& operator=(const DesktopWatchdog&) = delete;

  // Starts the watchdog for the server `displayName` with the desktop as it was found.
  // Empty on success, else the reason.
  std::string start(const std::string& displayName, const DesktopState& original);
  bool running() const { return fd_ >= 0; }

  void monitorAdded(Atom name);
  void monitorRemoved(Atom name);
  // Dirty: the desktop differs from the state given to start().
  void setDirty(bool dirty);

 private:
  void send(const std::string& line);
  int fd_ = -1;
  int pid_ = -1;
};

}  // namespace orv::platform::linux_::internal
