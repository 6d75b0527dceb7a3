#pragma once
// Xlib reports protocol errors through one process-wide handler whose default prints and
// exits. installX11ErrorHandlers() replaces it, once, with one that never exits: an error
// on a connection inside an XErrorTrap is recorded by that trap, any other is counted and
// dropped. Every backend that talks to the X server calls it before its first request and
// wraps requests that may fail in a trap.
//
// The loss of a connection (the server went away) ends the process in Xlib's default
// handling. A connection registered with surviveConnectionLoss() is spared that: Xlib
// returns to the caller, `onLost` runs once (on the thread that noticed), and the owner must
// not make any further call on that connection, not even XCloseDisplay.

#include <cstdint>
#include <functional>
#include <string>

#include "base/Result.h"

// Last: Xlib's macros (Status, None, Bool) clash with other headers.
#include <X11/Xlib.h>

namespace orv::platform::linux_ {

void installX11ErrorHandlers();

void surviveConnectionLoss(Display* display, std::function<void()> onLost);
// Before closing a registered connection (x11::DisplayPtr does both).
void forgetConnection(Display* display);
// True once a registered connection was lost; false for any other.
bool connectionWasLost(Display* display);

// Records the first X error on `display` while it lives. Traps on one connection nest;
// the innermost records. Use on the thread that makes the requests.
class XErrorTrap {
 public:
  explicit XErrorTrap(Display* display);
  ~XErrorTrap();
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;

  // Waits for the server to process every request so far; the first error code, 0 if none.
  int sync();
  // sync() as a result: the first error in the server's words, behind `what`.
  base::Result<void> check(const std::string& what);
  int errorCode() const { return code_; }
  int requestCode() const { return request_; }
  int minorCode() const { return minor_; }

 private:
  friend int recordX11Error(Display*, XErrorEvent*);
  Display* display_;
  XErrorTrap* outer_ = nullptr;
  int code_ = 0;
  int request_ = 0;
  int minor_ = 0;
};

// The server's name for an error code ("BadValue (integer parameter out of range ...)").
std::string x11ErrorText(Display* display, int code);

// X errors that arrived outside any trap since the start (for tests and diagnostics).
std::uint64_t untrappedX11Errors();

}  // namespace orv::platform::linux_
