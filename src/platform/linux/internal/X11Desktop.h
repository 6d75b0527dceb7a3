#pragma once
// The part of an X screen's RandR state that the display backend changes, and the
// watchdog process that puts it back when our process ends without doing so itself: it
// switches our CRTCs off, deletes our monitors, unscales the CRTCs we scaled, restores
// the desktop and deletes the modes we made.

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

// A monitor without outputs that another program set: the backend may push it aside.
struct MonitorState {
  Atom name = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int mmWidth = 0;
  int mmHeight = 0;
  bool primary = false;
};

struct DesktopState {
  int width = 0;  // framebuffer, pixels
  int height = 0;
  int mmWidth = 0;
  int mmHeight = 0;
  RROutput primary = 0;
  std::vector<CrtcState> crtcs;        // the active ones
  std::vector<MonitorState> monitors;  // every monitor without outputs
};

DesktopState readDesktop(Display* display, Window root);
// True when `now` shows `state`: the framebuffer, the primary output, the active CRTCs,
// and the monitors of `state` that are still there (one that went is not ours to miss).
bool sameDesktop(const DesktopState& now, const DesktopState& state);
// Gives the CRTCs back a 1:1 transform and sets each again with what it shows, for the
// transform to apply. Errors are the caller's to trap.
void unscaleCrtcs(Display* display, Window root, const std::vector<RRCrtc>& crtcs);
// Moves the CRTCs and monitors back, restores the primary output and the framebuffer
// size. Requests only what differs from the current state.
base::Result<void> restoreDesktop(Display* display, Window root, const DesktopState& state);

// This process's side of the watchdog. Every call is cheap and never blocks for long;
// after a failure to start, the calls do nothing.
class DesktopWatchdog {
 public:
  DesktopWatchdog() = default;
  ~DesktopWatchdog();
  DesktopWatchdog(const DesktopWatchdog&) = delete;
  DesktopWatchdog& operator=(const DesktopWatchdog&) = delete;

  // Starts the watchdog for the server `displayName` with the desktop to put back.
  base::Result<void> start(const std::string& displayName, const DesktopState& original);
  bool running() const { return fd_ >= 0; }

  // From now on the desktop to put back is this one (and it is not dirty).
  void setOriginal(const DesktopState& original);
  void monitorAdded(Atom name);
  void monitorRemoved(Atom name);
  // A spare CRTC that we drive with `output`, and a mode we made on it.
  void crtcTaken(RRCrtc crtc, RROutput output);
  void crtcReleased(RRCrtc crtc);
  void modeAdded(RROutput output, RRMode mode);
  // A CRTC of the desktop's that we scaled for a mirror, or gave back its 1:1.
  void crtcScaled(RRCrtc crtc, bool scaled);
  void modeRemoved(RROutput output, RRMode mode);
  // Dirty: the desktop differs from the state to put back.
  void setDirty(bool dirty);

 private:
  void send(const std::string& line);
  int fd_ = -1;
  int pid_ = -1;
};

}  // namespace orv::platform::linux_::internal
