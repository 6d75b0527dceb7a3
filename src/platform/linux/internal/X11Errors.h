#pragma once
// Xlib reports protocol errors through one handler per process, and its default handler
// ends the process. The trap collects the errors of the connections registered with it and
// passes every other connection's errors on to the handler that was there before; a lost
// connection is marked instead of ending the process.

#include <X11/Xlib.h>

namespace orv::platform::linux_ {

class X11ErrorTrap {
 public:
  explicit X11ErrorTrap(Display* display);
  ~X11ErrorTrap();
  X11ErrorTrap(const X11ErrorTrap&) = delete;
  X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

  // The code of the last error since the previous call (0: none). Call after XSync or a
  // request with a reply.
  int take();
  // The connection to the server broke; every later call on it fails.
  bool lost() const;

 private:
  Display* display_;
};

}  // namespace orv::platform::linux_
