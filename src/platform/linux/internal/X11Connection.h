#pragma once
// A connection of a backend's own to an X server, which outlives the server: once the
// server has gone, lost() is true and the connection must not be used (nor closed).
// Not locked: the owner serialises its requests.

#include <atomic>
#include <memory>
#include <string>

#include "base/Result.h"

// Last: Xlib's macros (Status, None, Bool) clash with other headers.
#include <X11/Xlib.h>

namespace orv::platform::linux_::internal {

class X11Connection {
 public:
  // `name` empty: $DISPLAY.
  static base::Result<std::unique_ptr<X11Connection>> open(const std::string& name);
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  Display* get() const { return display_; }
  bool lost() const { return lost_; }

 private:
  explicit X11Connection(Display* display);
  Display* display_;
  std::atomic<bool> lost_{false};
};

}  // namespace orv::platform::linux_::internal
